// Register and coil transactions of the bus service: reads with their length check,
// verified writes and the coil on-value that some devices want as 0x0001.
#include "bus/modbus_service.h"

namespace keldra {

QString ModbusService::readOnlyMessage() {
    return QStringLiteral("Read-only mode is on — enable writes in Settings first");
}

QCoro::Task<QList<quint16>> ModbusService::readRegisters(int addr, int count) {
    const auto response = co_await _transact(ModbusRtu::readHoldingRegisters(_slaveId, addr, count),
                                             ModbusRtu::fnReadHoldingRegisters);
    if (response.words.size() < count)
        throw ModbusException(QStringLiteral("Short response"), ModbusFault::transport);
    co_return response.words;
}

QCoro::Task<QList<quint16>> ModbusService::readInputs(int addr, int count) {
    const auto response = co_await _transact(ModbusRtu::readInputRegisters(_slaveId, addr + _inputShift, count),
                                             ModbusRtu::fnReadInputRegisters);
    if (response.words.size() < count)
        throw ModbusException(QStringLiteral("Short response"), ModbusFault::transport);
    co_return response.words;
}

QCoro::Task<int> ModbusService::readRegister(int addr) {
    const auto words = co_await readRegisters(addr, 1);
    co_return words.first();
}

// The _try reads turn what one device says or fails to say into "no value"; a lost link is not
// such an answer and goes on to the caller, so that a cycle or a read-all stops asking.
QCoro::Task<std::optional<int>> ModbusService::_tryReadRegister(int addr) {
    const int generation = _linkGeneration;
    try {
        co_return co_await readRegister(addr);
    } catch (const ModbusException &) {
        if (_linkGone(generation))
            throw;
        co_return std::nullopt;
    }
}

QCoro::Task<std::optional<QList<quint16>>> ModbusService::_tryReadBlock(int addr, int count) {
    const int generation = _linkGeneration;
    try {
        co_return co_await readRegisters(addr, count);
    } catch (const ModbusException &) {
        if (_linkGone(generation))
            throw;
        co_return std::nullopt;
    }
}

QCoro::Task<std::optional<bool>> ModbusService::_writeLanded(int addr, int value) {
    try {
        const auto response = co_await _transact(ModbusRtu::readHoldingRegisters(_slaveId, addr, 1),
                                                 ModbusRtu::fnReadHoldingRegisters, 0, true);
        if (response.words.isEmpty())
            co_return std::nullopt;
        co_return response.words.first() == quint16(value & 0xFFFF);
    } catch (const ModbusException &) {
        co_return std::nullopt;
    }
}

QCoro::Task<void> ModbusService::writeRegister(int addr, int value) {
    if (_readOnly)
        throw ModbusException(readOnlyMessage(), ModbusFault::transport);
    const QByteArray frame = ModbusRtu::writeSingleRegister(_slaveId, addr, value & 0xFFFF);

    const int generation = _linkGeneration;
    std::exception_ptr first;
    try {
        co_await _transact(frame, ModbusRtu::fnWriteSingleRegister, 0);
        co_return;
    } catch (const ModbusException &e) {
        // Refused, or the link is gone: there is nothing to read back.
        if (e.fault() == ModbusFault::refused || _linkGone(generation))
            throw;
        first = std::current_exception();
    }

    // The answer was lost or garbled: the register itself tells whether the write landed.
    const std::optional<bool> landed = co_await _writeLanded(addr, value);
    if (landed == true)
        co_return;
    if (_linkGone(generation))
        throw ModbusException(QStringLiteral("Disconnected"), ModbusFault::transport);
    if (!landed)
        std::rethrow_exception(first);

    std::exception_ptr second;
    try {
        co_await _transact(frame, ModbusRtu::fnWriteSingleRegister, 0);
        co_return;
    } catch (const ModbusException &e) {
        if (e.fault() == ModbusFault::refused || _linkGone(generation))
            throw;
        second = std::current_exception();
    }
    if (co_await _writeLanded(addr, value) == true)
        co_return;
    if (_linkGone(generation))
        throw ModbusException(QStringLiteral("Disconnected"), ModbusFault::transport);
    std::rethrow_exception(second);
}

QCoro::Task<void> ModbusService::writeRegisters(int addr, qint64 value, int count) {
    if (count <= 1) {
        co_await writeRegister(addr, int(value & 0xFFFF));
        co_return;
    }
    for (int i = 0; i < count; ++i) {
        const int shift = 16 * (count - 1 - i);
        co_await writeRegister(addr + i, int((quint64(value) >> shift) & 0xFFFF));
    }
}

QCoro::Task<QList<bool>> ModbusService::readCoils(int first, int count) {
    const auto response =
        co_await _transact(ModbusRtu::readCoils(_slaveId, first - 1, count), ModbusRtu::fnReadCoils);
    if (response.bits.size() < count)
        throw ModbusException(QStringLiteral("Short response"), ModbusFault::transport);
    const QList<bool> bits = response.bits.mid(0, count);
    for (int i = 0; i < count; ++i)
        _coilStates[first + i] = bits.at(i);
    _notify();
    co_return bits;
}

QCoro::Task<void> ModbusService::_sendCoil(int coil, bool on, int onValue) {
    co_await _transact(ModbusRtu::writeSingleCoil(_slaveId, coil - 1, on, onValue), ModbusRtu::fnWriteSingleCoil,
                       0);
}

QCoro::Task<void> ModbusService::writeCoil(int coil, bool on) {
    if (_readOnly)
        throw ModbusException(readOnlyMessage(), ModbusFault::transport);
    bool tryOther = false;
    try {
        co_await _sendCoil(coil, on, _coilOnValue);
    } catch (const ModbusException &e) {
        if (!(on && e.fault() == ModbusFault::refused && e.code() == 3))
            throw;
        tryOther = true;
    }
    if (tryOther) {
        // Some devices refuse 0xFF00 and want 0x0001 (or the other way round): try the other once.
        const int other = _coilOnValue == ModbusRtu::defaultCoilOnValue ? 0x0001 : ModbusRtu::defaultCoilOnValue;
        const int generation = _linkGeneration;
        co_await _sendCoil(coil, on, other);
        if (generation == _linkGeneration)
            _coilOnValue = other;
    }
    _coilStates[coil] = on;
    _notify();
}

} // namespace keldra
