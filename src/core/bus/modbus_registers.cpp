// Register and coil reads of the bus service, with their length check.
#include "bus/modbus_service.h"

namespace keldra {

QString ModbusService::readOnlyMessage() {
    return QStringLiteral("Read-only mode is on — enable writes in Settings first");
}

QCoro::Task<QList<quint16>> ModbusService::readRegisters(int addr, int count) {
    const auto response = co_await _transact(ModbusRtu::readHoldingRegisters(_slaveId, addr, count),
                                             ModbusRtu::fnReadHoldingRegisters);
    // Callers index the result without checking it, as the scanner poll does with its blocks of
    // eight. A longer reply passes untrimmed. The throw comes after _transact has finished, so its
    // retries do not cover a short reply.
    if (response.words.size() < count)
        throw ModbusException(QStringLiteral("Short response"), ModbusFault::transport);
    co_return response.words;
}

QCoro::Task<QList<quint16>> ModbusService::readInputs(int addr, int count) {
    // The shift is added here, so callers pass unshifted addresses; readWordsOf sends its address
    // exactly as given.
    const auto response = co_await _transact(ModbusRtu::readInputRegisters(_slaveId, addr + _inputShift, count),
                                             ModbusRtu::fnReadInputRegisters);
    if (response.words.size() < count)
        throw ModbusException(QStringLiteral("Short response"), ModbusFault::transport);
    co_return response.words;
}

QCoro::Task<QList<quint16>> ModbusService::readWordsOf(int slave, RegSpace space, int addr, int count) {
    const bool input = space == RegSpace::input;
    const QByteArray frame = input ? ModbusRtu::readInputRegisters(slave, addr, count)
                                   : ModbusRtu::readHoldingRegisters(slave, addr, count);
    const auto response =
        co_await _transact(frame, input ? ModbusRtu::fnReadInputRegisters : ModbusRtu::fnReadHoldingRegisters, 0);
    if (response.words.size() < count)
        throw ModbusException(QStringLiteral("Short response"), ModbusFault::transport);
    co_return response.words;
}

QCoro::Task<int> ModbusService::readRegister(int addr) {
    const auto words = co_await readRegisters(addr, 1);
    // There is a first word, because readRegisters throws when fewer than one came.
    co_return words.first();
}

// The _try reads turn what one device says or fails to say into "no value"; a lost link is not
// such an answer and goes on to the caller, so that a cycle or a read-all stops asking.
QCoro::Task<std::optional<int>> ModbusService::_tryReadRegister(int addr) {
    // Taken before the wait, since a disconnect during it raises the counter; a value read in the
    // handler would hide the change.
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
        // A short reply is a ModbusException too, so the caller gets a full block or nothing, not
        // a part.
        co_return co_await readRegisters(addr, count);
    } catch (const ModbusException &) {
        if (_linkGone(generation))
            throw;
        co_return std::nullopt;
    }
}

QCoro::Task<QList<bool>> ModbusService::readCoils(int first, int count) {
    const auto response =
        co_await _transact(ModbusRtu::readCoils(_slaveId, first - 1, count), ModbusRtu::fnReadCoils);
    if (response.bits.size() < count)
        throw ModbusException(QStringLiteral("Short response"), ModbusFault::transport);
    // Coil replies are packed in whole bytes, so ten coils take two bytes and can bring sixteen
    // bits; the padding is cut off.
    const QList<bool> bits = response.bits.mid(0, count);
    // Keyed by coil number, not wire address. A short reply has thrown by now and leaves the
    // stored states untouched.
    for (int i = 0; i < count; ++i)
        _coilStates[first + i] = bits.at(i);
    _notify();
    co_return bits;
}

} // namespace keldra
