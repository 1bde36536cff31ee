#include "modbus_server.h"

#include <modbus.h>

#include <cerrno>
#include <vector>

namespace keldra::sim {
namespace {

int word(const std::uint8_t *bytes) { return (bytes[0] << 8) | bytes[1]; }

} // namespace

ModbusServer::ModbusServer(RegisterBank &bank, DeviceModel &model, int slave)
    : _bank(bank), _model(model), _slave(slave) {}

ModbusServer::~ModbusServer() {
    if (_ctx) {
        modbus_close(_ctx);
        modbus_free(_ctx);
    }
}

bool ModbusServer::open(const QString &path, int baud, QString *error) {
    const QByteArray device = path.toLocal8Bit();
    _ctx = modbus_new_rtu(device.constData(), baud, 'N', 8, 1);
    if (!_ctx || modbus_set_slave(_ctx, _slave) != 0 || modbus_connect(_ctx) != 0) {
        *error = QStringLiteral("libmodbus cannot open ") + path + QStringLiteral(": ") +
                 QString::fromLocal8Bit(modbus_strerror(errno));
        return false;
    }
    // The relay hands over whole frames, so a wait here only happens on a broken one: keep it short.
    modbus_set_indication_timeout(_ctx, 0, 100000);
    modbus_set_byte_timeout(_ctx, 0, 50000);
    return true;
}

int ModbusServer::fd() const { return modbus_get_socket(_ctx); }

void ModbusServer::serveOne() {
    std::vector<std::uint8_t> request(MODBUS_RTU_MAX_ADU_LENGTH);
    const int length = modbus_receive(_ctx, request.data());
    if (length < 0) {
        // A damaged frame (bad CRC, cut short): forget what is buffered, as a device would.
        if (errno != ETIMEDOUT)
            modbus_flush(_ctx);
        return;
    }
    if (length == 0)
        return; // for another slave
    answer(request.data(), length);
}

void ModbusServer::refuse(const std::uint8_t *request, int code) {
    modbus_reply_exception(_ctx, request, static_cast<unsigned int>(code));
}

void ModbusServer::reply(const std::uint8_t *request, int length) {
    modbus_reply(_ctx, request, length, _bank.mapping());
}

void ModbusServer::answer(const std::uint8_t *request, int length) {
    // RTU: slave, function, then the PDU's fields.
    const int function = request[1];
    const int address = word(request + 2);
    const int value = word(request + 4); // quantity for reads and multiple writes
    switch (function) {
    case MODBUS_FC_READ_COILS:
        // A quantity libmodbus itself refuses (0 or too many) gets its exception 3 first.
        if (value >= 1 && value <= MODBUS_MAX_READ_BITS && !_bank.coilsExistOnWire(address, value))
            return refuse(request, MODBUS_EXCEPTION_ILLEGAL_DATA_ADDRESS);
        return reply(request, length);
    case MODBUS_FC_READ_HOLDING_REGISTERS:
        if (_bank.readsMuted(address, value))
            return;
        if (value >= 1 && value <= MODBUS_MAX_READ_REGISTERS && !_bank.holdingExists(address, value))
            return refuse(request, MODBUS_EXCEPTION_ILLEGAL_DATA_ADDRESS);
        return reply(request, length);
    case MODBUS_FC_READ_INPUT_REGISTERS:
        if (value >= 1 && value <= MODBUS_MAX_READ_REGISTERS && !_bank.inputExistsOnWire(address, value))
            return refuse(request, MODBUS_EXCEPTION_ILLEGAL_DATA_ADDRESS);
        return reply(request, length);
    case MODBUS_FC_WRITE_SINGLE_COIL: {
        if (!_bank.coilExists(address + 1))
            return refuse(request, MODBUS_EXCEPTION_ILLEGAL_DATA_ADDRESS);
        if (value != 0 && value != _coilOnValue)
            return refuse(request, MODBUS_EXCEPTION_ILLEGAL_DATA_VALUE);
        if (_bank.isCoilKept(address + 1)) {
            modbus_send_raw_request(_ctx, request, 6); // acknowledged, not done
            return;
        }
        if (value == 0 || value == 0xFF00) {
            reply(request, length);
        } else {
            // libmodbus only knows 0xFF00 as "on": set the coil here and echo the request.
            _bank.setCoil(address + 1, true);
            modbus_send_raw_request(_ctx, request, 6);
        }
        _model.coilWritten(address + 1, value != 0);
        return;
    }
    case MODBUS_FC_WRITE_SINGLE_REGISTER:
        if (const auto refusal = _bank.writeRefusal(address, static_cast<quint16>(value)))
            return refuse(request, *refusal);
        if (_bank.isHoldingKept(address)) {
            modbus_send_raw_request(_ctx, request, 6); // acknowledged, not done
            return;
        }
        reply(request, length);
        _model.holdingWritten(address);
        return;
    case MODBUS_FC_WRITE_MULTIPLE_COILS:
        if (value >= 1 && value <= MODBUS_MAX_WRITE_BITS && !_bank.coilsExistOnWire(address, value))
            return refuse(request, MODBUS_EXCEPTION_ILLEGAL_DATA_ADDRESS);
        reply(request, length);
        for (int i = 0; i < value && value <= MODBUS_MAX_WRITE_BITS; ++i)
            _model.coilWritten(address + i + 1, _bank.coil(address + i + 1));
        return;
    case MODBUS_FC_WRITE_MULTIPLE_REGISTERS: {
        if (value < 1 || value > MODBUS_MAX_WRITE_REGISTERS || request[6] != value * 2)
            return reply(request, length); // libmodbus's own exception 3
        // Every word must be acceptable on its own, as if written one at a time.
        for (int i = 0; i < value; ++i) {
            if (const auto refusal = _bank.writeRefusal(address + i, static_cast<quint16>(word(request + 7 + 2 * i))))
                return refuse(request, *refusal);
        }
        reply(request, length);
        for (int i = 0; i < value; ++i)
            _model.holdingWritten(address + i);
        return;
    }
    default:
        // The devices speak functions 01, 03, 04, 05 and 06 (and the two multiple writes).
        return refuse(request, MODBUS_EXCEPTION_ILLEGAL_FUNCTION);
    }
}

} // namespace keldra::sim
