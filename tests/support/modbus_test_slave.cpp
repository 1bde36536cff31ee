/*
 * Serves Modbus RTU requests from a libmodbus mapping on a background thread, while the test reads
 * and changes the same mapping under a mutex. The thread starts only once the terminal, the
 * context and the mapping all exist. To stop it, a flag is set and the thread joined; the 100 ms
 * receive timeout lets it notice the flag on a quiet line.
 */
#include "modbus_test_slave.h"

#include <modbus.h>

#include <cerrno>

namespace keldra::test {

ModbusTestSlave::ModbusTestSlave(int slave, int registers, int coils, int baud) {
    if (!_pair.isReady())
        return;
    const QByteArray device = _pair.right().toLocal8Bit();
    _ctx = modbus_new_rtu(device.constData(), baud, 'N', 8, 1);
    if (!_ctx)
        return;
    modbus_set_slave(_ctx, slave);
    if (modbus_connect(_ctx) != 0)
        return;
    // Stale bytes from an earlier user of the terminal must not be read as a request.
    modbus_flush(_ctx);
    // Wake up regularly so a stop is noticed without a signal.
    modbus_set_indication_timeout(_ctx, 0, 100000);
    // The pairs are start and count for coils, discrete inputs, holding registers and input
    // registers; there are no discrete inputs.
    _map = modbus_mapping_new_start_address(0, coils, 0, 0, 0, registers, 0, registers);
    if (!_map)
        return;
    _thread = std::thread([this] { _serve(); });
    _ready = true;
}

// The thread uses both the context and the mapping, so it must be joined before either is freed.
ModbusTestSlave::~ModbusTestSlave() {
    _stop = true;
    if (_thread.joinable())
        _thread.join();
    if (_ctx) {
        modbus_close(_ctx);
        modbus_free(_ctx);
    }
    if (_map)
        modbus_mapping_free(_map);
}

void ModbusTestSlave::_serve() {
    std::vector<uint8_t> query(MODBUS_RTU_MAX_ADU_LENGTH);
    while (!_stop) {
        const int length = modbus_receive(_ctx, query.data());
        if (_stop)
            break;
        // A length of 0 is a request for another slave: it is neither answered nor counted.
        if (length > 0) {
            std::lock_guard lock(_mutex);
            modbus_reply(_ctx, query.data(), length, _map);
            ++_served;
        } else if (length < 0 && errno != ETIMEDOUT) {
            // A damaged or foreign frame: drop what is buffered and listen again.
            modbus_flush(_ctx);
        }
    }
}

// Needs isReady(), since _map is null before that, and an address below the register count.
void ModbusTestSlave::setHolding(int address, quint16 value) {
    std::lock_guard lock(_mutex);
    _map->tab_registers[address] = value;
}

quint16 ModbusTestSlave::holding(int address) {
    std::lock_guard lock(_mutex);
    return _map->tab_registers[address];
}

void ModbusTestSlave::setInput(int address, quint16 value) {
    std::lock_guard lock(_mutex);
    _map->tab_input_registers[address] = value;
}

void ModbusTestSlave::setCoil(int coil, bool on) {
    std::lock_guard lock(_mutex);
    // Coils count from 1 here but from 0 in the table: coil 1 is tab_bits[0].
    _map->tab_bits[coil - 1] = on ? 1 : 0;
}

void ModbusTestSlave::vanish() {
    _stop = true;
    if (_thread.joinable())
        _thread.join();
    _pair.stop();
}

} // namespace keldra::test
