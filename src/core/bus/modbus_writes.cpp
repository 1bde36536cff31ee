// The one way a value reaches a device: checked against the definition as it applies now,
// encoded with the device's own scale, sent only to the device it was composed for, and called
// done only when the device reports it back.
#include "base/number_text.h"
#include "bus/modbus_service.h"
#include "catalogue/controller_registry.h"
#include "catalogue/scanner.h"

#include <cfloat>
#include <cmath>

namespace keldra {

namespace {

QString changedDeviceMessage() { return QStringLiteral("The connected device has changed since this value was entered"); }
QString undetectedMessage() {
    return QStringLiteral("The connected device has not said what it is yet: nothing is written to it");
}

// False for NaN and infinities as well as for fractions, so a caller that tests this first never
// converts those to an integer.
bool isWhole(double value) { return std::isfinite(value) && std::floor(value) == value; }

// A value as the user would type it: "3", "1.5".
QString entryText(double value) {
    // Below 1e15 a double holds whole numbers exactly and llround cannot overflow, so 3.0 prints
    // as "3"; fractions and larger values go through plainNumberText.
    return isWhole(value) && std::abs(value) < 1e15 ? QString::number(std::llround(value)) : plainNumberText(value);
}

// Rethrows the stored exception to learn its type, so it must not be given a null pointer. The
// fault is set only for a ModbusException: callers initialise it themselves, as writeParam does
// with transport.
QString failureText(std::exception_ptr error, ModbusFault *fault) {
    try {
        std::rethrow_exception(error);
    } catch (const ModbusException &e) {
        *fault = e.fault();
        return e.message();
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    }
    return QStringLiteral("unknown error");
}

// A word whose answer was lost and whose register could not be read back either: it may have
// landed or not. Told apart from a failure, which says that it did not.
class UnansweredWrite : public ModbusException {
public:
    using ModbusException::ModbusException;
};

// What a caller hears of a write nobody answered: "Not confirmed: no answer from the controller
// (Timeout), so whether it took the value is not known".
QString notKnownText(const QString &noun, const QString &reason, const QString &what) {
    return QStringLiteral("Not confirmed: no answer from the ") + noun + QStringLiteral(" (") + reason +
           QStringLiteral("), so whether it ") + what + QStringLiteral(" is not known");
}

[[noreturn]] void throwUnanswered(std::exception_ptr error) {
    ModbusFault fault = ModbusFault::timedOut;
    const QString reason = failureText(error, &fault);
    throw UnansweredWrite(reason, fault);
}

} // namespace

// The link generation is part of the identity, so the same slave and model reached over a new
// connection counts as another device, and a value composed before the reconnect no longer
// matches.
DeviceIdentity ModbusService::identity() const { return {_slaveId, _dashboard.model, _linkGeneration}; }

void ModbusService::_checkTarget(const DeviceIdentity &target) const {
    // Until its detection is answered the model is a placeholder: its definitions, scale and
    // register map may be another device's altogether.
    if (!_modelDetected)
        throw ModbusException(undetectedMessage(), ModbusFault::transport);
    if (target != identity())
        throw ModbusException(changedDeviceMessage(), ModbusFault::transport);
}

std::optional<QString> ModbusService::_writeFrameRefusal(const TxJob &job) const {
    if (!isWrite(job.function))
        return std::nullopt;
    if (_readOnly)
        return readOnlyMessage();
    if (!job.target)
        return QStringLiteral("A write that names no device is not sent");
    if (!_modelDetected)
        return undetectedMessage();
    if (*job.target != identity())
        return changedDeviceMessage();
    // The frame itself must be addressed to that device: a site reaches other slaves on the same
    // link, and a write must never be one of those requests.
    if (job.frame.isEmpty() || quint8(job.frame.at(0)) != job.target->slaveId)
        return changedDeviceMessage();
    return std::nullopt;
}

QString ModbusService::deviceNoun() const {
    if (_dashboard.isScanner())
        return QStringLiteral("scanner");
    if (_dashboard.isMeter())
        return QStringLiteral("meter");
    // Also the answer for a model that is neither scanner nor meter, such as one not recognised
    // yet.
    return QStringLiteral("controller");
}

// --- The check -------------------------------------------------------------------------------

std::optional<QString> ModbusService::checkWrite(const ParamDef &e, double value) const {
    if (!std::isfinite(value))
        return QStringLiteral("Enter a valid number");
    if (e.space == RegSpace::input)
        return e.code + QStringLiteral(" is an input register and read-only");
    if (!e.writable)
        return e.code + QStringLiteral(" is read-only");
    if (e.isChoice() && (!isWhole(value) || !e.options.contains(int(value))))
        return entryText(value) + QStringLiteral(" is not one of the values ") + e.code + QStringLiteral(" offers");
    if (_dashboard.isScanner() && isScannerInputTypeAddr(e.addr)) {
        const ScannerSpec spec = scannerSpecFor(_dashboard.model).value_or(universalScannerSpec());
        if (!isWhole(value) || !scannerSensorType(int(value), spec))
            return entryText(value) + QStringLiteral(" is not an input type this scanner offers");
    }
    // A channel's reading and its limits count in the channel's resolution: until the scanner has
    // said what that is, the count sent (and the range it is checked against) could be a hundred
    // times off.
    if (_dashboard.isScanner()) {
        if (const auto channel = scannerParamCode(e.code);
            channel && scannerValueFollowsResolution(channel->second) &&
            !_dashboard.channels.at(channel->first - 1).effectiveResolution())
            return QStringLiteral("The resolution of channel %1 is not known yet, so %2 cannot be written")
                .arg(channel->first)
                .arg(e.code);
    }
    if (const auto message = validateEntry(e, value))
        return message;
    // What the registers can hold: a value cut to fit them would be another value.
    const QString tooLarge = e.code + QStringLiteral(" cannot hold ") + entryText(value);
    switch (e.encoding) {
    case RegEncoding::u16: {
        const double step = _tenthsKeys.contains(e.registerKey()) ? 0.1 : _dashboard.tempScale;
        const double counts = std::round(value * _resolutionFactorFor(e) /
                                         (e.scale == ScaleRule::temp ? step : e.scale == ScaleRule::fixed01 ? 0.1 : 1.0));
        if (counts < -32768 || counts > 65535)
            return tooLarge;
        break;
    }
    case RegEncoding::uint32:
        if (!isWhole(value))
            return QStringLiteral("Decimals are not allowed for this parameter");
        if (value < 0 || value > 4294967295.0)
            return tooLarge;
        break;
    case RegEncoding::int64:
        if (!isWhole(value))
            return QStringLiteral("Decimals are not allowed for this parameter");
        if (std::abs(value) >= 9.2e18)
            return tooLarge;
        break;
    case RegEncoding::floatInverse:
        if (_dashboard.isMeter() && !_floatOrderSettled)
            return QStringLiteral("The meter's float word order is not known yet, so ") + e.code +
                   QStringLiteral(" cannot be written");
        if (std::abs(value) > FLT_MAX)
            return tooLarge;
        break;
    }
    return std::nullopt;
}

QList<quint16> ModbusService::wordsFor(const ParamDef &e, double value) const {
    // Expects a value that checkWrite has passed, since nothing here tests ranges again. Integer
    // encodings give the most significant word first, which is also the order of the register
    // addresses.
    switch (e.encoding) {
    // The mask keeps the two's complement form: -5 counts become 0xFFFB.
    case RegEncoding::u16: return {quint16(rawOf(e, value) & 0xFFFF)};
    case RegEncoding::floatInverse: {
        const auto [w0, w1] = encodeFloat32(value, _floatOrder);
        return {w0, w1};
    }
    case RegEncoding::uint32: {
        const quint64 raw = quint64(std::llround(value));
        // For example 70000 is 0x00011170 and gives the words 1 and 4464.
        return {quint16((raw >> 16) & 0xFFFF), quint16(raw & 0xFFFF)};
    }
    case RegEncoding::int64: {
        // The conversion to unsigned keeps the bit pattern of a negative value, so -1 becomes four
        // words of 0xFFFF.
        const quint64 raw = quint64(std::llround(value));
        return {quint16(raw >> 48), quint16((raw >> 32) & 0xFFFF), quint16((raw >> 16) & 0xFFFF), quint16(raw & 0xFFFF)};
    }
    }
    return {};
}

// --- Frames ----------------------------------------------------------------------------------

QCoro::Task<std::optional<bool>> ModbusService::_writeLanded(DeviceIdentity target, int addr, int value) {
    // The result has three states: true when the register holds the word, false when it holds
    // something else, nothing when that could not be learned. _writeWord sends again only on
    // false.
    try {
        // Reads are not urgent by default; asked for here so that the check goes ahead of the
        // waiting reads.
        const auto response = co_await _transact(ModbusRtu::readHoldingRegisters(_slaveId, addr, 1),
                                                 ModbusRtu::fnReadHoldingRegisters, 0, true);
        // The identity is compared again after the wait: a reply that arrives once the device has
        // changed says nothing about the write.
        if (response.words.isEmpty() || target != identity())
            co_return std::nullopt;
        co_return response.words.first() == quint16(value & 0xFFFF);
    } catch (const ModbusException &) {
        co_return std::nullopt;
    }
}

QCoro::Task<void> ModbusService::_writeWord(DeviceIdentity target, int addr, int value) {
    const QByteArray frame = ModbusRtu::writeSingleRegister(_slaveId, addr, value & 0xFFFF);
    const int generation = _linkGeneration;
    std::exception_ptr first;
    try {
        co_await _transact(frame, ModbusRtu::fnWriteSingleRegister, 0, std::nullopt, target);
        co_return;
    } catch (const ModbusException &e) {
        // Refused, the link is gone, or writes may no longer go to this device: there is nothing
        // to read back.
        if (e.fault() == ModbusFault::refused || _linkGone(generation) || _readOnly || target != identity())
            throw;
        first = std::current_exception();
    }

    // The answer was lost or garbled: the register itself tells whether the write landed.
    const std::optional<bool> landed = co_await _writeLanded(target, addr, value);
    if (landed == true)
        co_return;
    if (_linkGone(generation))
        throw ModbusException(QStringLiteral("Disconnected"), ModbusFault::transport);
    if (!landed)
        throwUnanswered(first);

    // Sent again as a new job: the read-only switch and the device are checked once more.
    std::exception_ptr second;
    try {
        co_await _transact(frame, ModbusRtu::fnWriteSingleRegister, 0, std::nullopt, target);
        co_return;
    } catch (const ModbusException &e) {
        if (e.fault() == ModbusFault::refused || _linkGone(generation) || _readOnly || target != identity())
            throw;
        second = std::current_exception();
    }
    const std::optional<bool> again = co_await _writeLanded(target, addr, value);
    if (again == true)
        co_return;
    if (_linkGone(generation))
        throw ModbusException(QStringLiteral("Disconnected"), ModbusFault::transport);
    if (!again)
        throwUnanswered(second);
    std::rethrow_exception(second);
}

// A read-back lost with the link is no answer either: the write before it was acknowledged, and
// the caller hears "not confirmed" rather than a failure that would hide it.
QCoro::Task<std::optional<QList<quint16>>> ModbusService::_readBack(DeviceIdentity target, const ParamDef &def) {
    const int count = def.words();
    try {
        // Unlike the write frames, this read may be repeated by the queue, since reading twice
        // changes nothing.
        const auto response = co_await _transact(ModbusRtu::readHoldingRegisters(_slaveId, def.addr, count),
                                                 ModbusRtu::fnReadHoldingRegisters, 1, true);
        // A reply with too few words counts as no answer, so callers can rely on getting exactly
        // def.words() words.
        if (response.words.size() < count || target != identity())
            co_return std::nullopt;
        co_return response.words.mid(0, count);
    } catch (const ModbusException &) {
        co_return std::nullopt;
    }
}

bool ModbusService::_holds(const ParamDef &e, const QList<quint16> &back, const QList<quint16> &sent) const {
    if (back.size() < sent.size())
        return false;
    // The raw words are compared first, so scaling and rounding for display play no part in the
    // usual verdict.
    if (back.mid(0, sent.size()) == sent)
        return true;
    if (e.encoding != RegEncoding::floatInverse || sent.size() < 2)
        return false;
    // A float the device stores in its own rounding still holds the value at the shown resolution.
    const double held = decodeFloat32(back.at(0), back.at(1), _floatOrder);
    const double wanted = decodeFloat32(sent.at(0), sent.at(1), _floatOrder);
    // Half a unit of the last shown decimal is allowed. With one decimal that is 0.05: a device
    // holding 4.04 for a wanted 4.0 passes, one holding 4.1 does not. The 1e-9 absorbs
    // floating-point error at the boundary.
    return std::isfinite(held) && std::abs(held - wanted) <= 0.5 * std::pow(10.0, -decimalsFor(e)) + 1e-9;
}

void ModbusService::_forget(const ParamDef &def) {
    // Both caches go together: a raw word left behind would later serve writeParam as the state
    // before a write.
    _paramValues.remove(def.registerKey());
    _rawWords.remove(def.registerKey());
}

// --- Parameters and coils --------------------------------------------------------------------

QCoro::Task<WriteResult> ModbusService::writeParam(DeviceIdentity target, ParamDef def, double value) {
    _checkTarget(target);
    if (_readOnly)
        throw ModbusException(readOnlyMessage(), ModbusFault::transport);
    const ParamDef e = effective(def);
    if (const auto refusal = checkWrite(e, value))
        throw ModbusException(*refusal, ModbusFault::transport);
    WriteNote note{target, e.code, e.name, {}, valueWithUnit(e, value), std::nullopt, {}};
    if (const auto before = cachedValue(def))
        note.oldText = valueWithUnit(e, before);
    else if (const int sp = profile().setpointReg; sp != 0 && def.space == RegSpace::holding && def.words() == 1 &&
                                                    def.addr == sp && _dashboard.setpoint)
        // The Set page's set point is the poll cycle's, not a parameter read: what it showed is
        // what the device held before.
        note.oldText = valueWithUnit(e, _dashboard.setpoint);
    std::optional<WriteResult> result;
    try {
        result = co_await _writeChecked(target, def, e, value);
    } catch (const ModbusException &error) {
        note.message = error.message();
        Q_EMIT written(note);
        throw;
    } catch (const std::exception &error) {
        note.message = QString::fromUtf8(error.what());
        Q_EMIT written(note);
        throw;
    }
    note.check = result->check;
    note.message = unverifiedMessage(e, *result);
    Q_EMIT written(note);
    co_return *result;
}

QCoro::Task<WriteResult> ModbusService::_writeChecked(DeviceIdentity target, ParamDef def, ParamDef e, double value) {
    const QList<quint16> words = wordsFor(e, value);

    const int generation = _linkGeneration;
    const std::optional<qint64> firstBefore = _rawWords.contains(e.registerKey())
                                                  ? std::optional<qint64>(_rawWords.value(e.registerKey()))
                                                  : std::nullopt;
    std::exception_ptr partly;
    qsizetype failedAt = -1;
    std::optional<QString> unanswered; // why the failing word's outcome is not known
    for (qsizetype i = 0; i < words.size(); ++i) {
        try {
            co_await _writeWord(target, e.addr + int(i), words.at(i));
        } catch (const UnansweredWrite &error) {
            unanswered = error.message();
            if (words.size() > 1) {
                partly = std::current_exception();
                failedAt = i;
            }
            break;
        } catch (const ModbusException &error) {
            // A single word, a refusal (the device did not take it) or a write held back here left
            // nothing behind that the next words would have completed.
            if (words.size() == 1 || (i == 0 && (error.fault() == ModbusFault::refused || _readOnly ||
                                                 target != identity())))
                throw;
            partly = std::current_exception();
            failedAt = i;
            break;
        }
    }

    // Nothing said whether the last word landed, the others did: the device may hold the value or
    // not. Neither done nor failed: the caller hears that it is not known.
    const auto notKnown = [&]() {
        _forget(def); // the old value is no longer known to be right either
        _notify();
        WriteResult result;
        result.check = WriteCheck::unanswered;
        result.command = _registry.isCommand(_dashboard.model, e) && std::llround(value) != 0;
        result.notKnown = notKnownText(deviceNoun(), *unanswered, QStringLiteral("took the value"));
        return result;
    };
    if (unanswered && !partly)
        co_return notKnown();
    if (partly && _linkGone(generation)) {
        _forget(def);
        _notify();
        throw ModbusException(e.code + QStringLiteral(" may be only partly written: the link was lost, so what the ") +
                                  deviceNoun() + QStringLiteral(" holds is not known"),
                              ModbusFault::transport);
    }
    const std::optional<QList<quint16>> back = co_await _readBack(target, e);
    if (partly && !(back && _holds(e, *back, words))) {
        ModbusFault fault = ModbusFault::transport;
        const QString reason = failureText(partly, &fault);
        // A first word whose answer was lost may still have landed, the next never sent: the
        // register then holds neither the old value nor the new one.
        const bool firstLanded = back && back->first() == words.first() && firstBefore != words.first();
        if (failedAt == 0 && back && !firstLanded) {
            _recordWords(def, *back);
            _notify();
            std::rethrow_exception(partly);
        }
        if (!back && unanswered && failedAt == words.size() - 1)
            co_return notKnown();
        // A first word that surely did not land, and nothing after it was sent: nothing changed.
        if (!back && !unanswered && failedAt == 0) {
            _notify();
            std::rethrow_exception(partly);
        }
        QString now;
        if (back) {
            now = QStringLiteral("the ") + deviceNoun() + QStringLiteral(" now reports ") +
                  valueWithUnit(e, _recordWords(def, *back));
        } else {
            _forget(def);
            now = QStringLiteral("its value could not be read back");
        }
        _notify();
        // Words after the failing one were never sent: the value is not on the device, whether or
        // not the failing word landed.
        throw ModbusException(e.code + (failedAt == 0 && !back ? QStringLiteral(" may be only partly written (")
                                                                 : QStringLiteral(" was only partly written (")) +
                                  reason + QStringLiteral("); ") + now,
                              fault);
    }

    WriteResult result;
    // Its resting value ("No", 0) sets nothing off: that write is judged like any other.
    result.command = _registry.isCommand(_dashboard.model, e) && std::llround(value) != 0;
    if (!back) {
        // Acknowledged but unconfirmed: the old value is no longer known to be right either.
        _forget(def);
        result.check = WriteCheck::unread;
    } else {
        result.held = _recordWords(def, *back);
        // A reset register goes back to rest once done: that is no sign the write failed.
        result.check = result.command || _holds(e, *back, words) ? WriteCheck::verified : WriteCheck::differs;
    }
    _notify();
    co_return result;
}

QCoro::Task<void> ModbusService::_sendCoil(DeviceIdentity target, int coil, bool on, int onValue) {
    // Coils are numbered from 1 in the model's list but from 0 on the wire, so coil 1 is sent as
    // address 0. There are no queue retries, so a command is not repeated just because its answer
    // was lost.
    co_await _transact(ModbusRtu::writeSingleCoil(_slaveId, coil - 1, on, onValue), ModbusRtu::fnWriteSingleCoil, 0,
                       std::nullopt, target);
}

QCoro::Task<CoilResult> ModbusService::writeCoil(DeviceIdentity target, int coil, bool on) {
    _checkTarget(target);
    if (_readOnly)
        throw ModbusException(readOnlyMessage(), ModbusFault::transport);
    std::optional<CoilDef> def;
    for (const CoilDef &c : coils()) {
        if (c.addr == coil)
            def = c;
    }
    if (!def)
        throw ModbusException(QStringLiteral("Coil %1 is not a switch of this %2").arg(coil).arg(deviceNoun()),
                              ModbusFault::transport);
    if ((def->kind == CoilKind::actLow && on) || (def->kind == CoilKind::actHigh && !on))
        throw ModbusException(def->name + QStringLiteral(" is a command: it is sent as ") +
                                  (on ? QStringLiteral("OFF") : QStringLiteral("ON")),
                              ModbusFault::transport);

    WriteNote note{target, def->code, def->name, {}, coilStateText(def->kind, on), std::nullopt, {}};
    if (const auto before = _coilStates.constFind(coil); before != _coilStates.cend())
        note.oldText = coilStateText(def->kind, *before);
    std::optional<CoilResult> result;
    try {
        result = co_await _switchChecked(target, *def, on);
    } catch (const ModbusException &error) {
        note.message = error.message();
        Q_EMIT written(note);
        throw;
    } catch (const std::exception &error) {
        note.message = QString::fromUtf8(error.what());
        Q_EMIT written(note);
        throw;
    }
    note.check = result->check;
    note.message = unverifiedMessage(*def, *result);
    Q_EMIT written(note);
    co_return *result;
}

QCoro::Task<CoilResult> ModbusService::_switchChecked(DeviceIdentity target, CoilDef def, bool on) {
    const int coil = def.addr;
    const int generation = _linkGeneration;
    bool tryOther = false;
    std::exception_ptr unanswered;
    try {
        co_await _sendCoil(target, coil, on, _coilOnValue);
    } catch (const ModbusException &e) {
        const bool refused = e.fault() == ModbusFault::refused;
        if (on && refused && e.code() == 3) {
            tryOther = true;
        } else if (!refused && !_linkGone(generation) && !_readOnly && target == identity()) {
            // The answer was lost: a switch itself tells whether it landed; a command does not.
            unanswered = std::current_exception();
        } else {
            throw;
        }
    }
    if (tryOther) {
        // Some devices refuse 0xFF00 and want 0x0001 (or the other way round): try the other once.
        const int other = _coilOnValue == ModbusRtu::defaultCoilOnValue ? 0x0001 : ModbusRtu::defaultCoilOnValue;
        co_await _sendCoil(target, coil, on, other);
        if (generation == _linkGeneration)
            _coilOnValue = other;
    }

    CoilResult result;
    result.command = def.kind != CoilKind::state;
    try {
        const auto response =
            co_await _transact(ModbusRtu::readCoils(_slaveId, coil - 1, 1), ModbusRtu::fnReadCoils, 1, true);
        if (!response.bits.isEmpty() && target == identity())
            result.held = response.bits.first();
    } catch (const ModbusException &) {
        // Unanswered, or lost with the link: the switch was acknowledged but is not confirmed.
    }
    if (unanswered && _linkGone(generation))
        throw ModbusException(QStringLiteral("Disconnected"), ModbusFault::transport);
    if (unanswered && (!result.held || result.command)) {
        // Neither the write nor anything read since says whether it landed.
        ModbusFault fault = ModbusFault::timedOut;
        if (result.held)
            _coilStates[coil] = *result.held;
        else
            _coilStates.remove(coil);
        _notify();
        result.check = WriteCheck::unanswered;
        result.notKnown = notKnownText(deviceNoun(), failureText(unanswered, &fault),
                                       result.command ? QStringLiteral("took the command") : QStringLiteral("switched"));
        co_return result;
    }
    if (unanswered && result.held != on) {
        _coilStates[coil] = *result.held;
        _notify();
        std::rethrow_exception(unanswered);
    }
    if (!result.held) {
        _coilStates.remove(coil);
        result.check = WriteCheck::unread;
    } else {
        _coilStates[coil] = *result.held;
        result.check = result.command || *result.held == on ? WriteCheck::verified : WriteCheck::differs;
    }
    _notify();
    co_return result;
}

// --- Messages --------------------------------------------------------------------------------

QString ModbusService::valueWithUnit(const ParamDef &e, std::optional<double> value) const {
    if (!value || !std::isfinite(*value))
        return QStringLiteral("--");
    const QString text = fmtParam(e, value);
    // Option names, OPEN and sentinel texts stand in place of a number, so they get no unit.
    if (e.optionFor(value) || !e.hasUnit() || text == QStringLiteral("OPEN") || sentinelForParam(e, value))
        return text;
    // Units that begin with the degree sign follow the number directly, others after a space.
    return e.unit.startsWith(QChar(0x00B0)) ? text + e.unit : text + QLatin1Char(' ') + e.unit;
}

QString ModbusService::unverifiedMessage(const ParamDef &e, const WriteResult &result) const {
    switch (result.check) {
    case WriteCheck::verified: return {};
    case WriteCheck::differs:
        return QStringLiteral("Written, but the ") + deviceNoun() + QStringLiteral(" reports ") +
               valueWithUnit(e, result.held);
    case WriteCheck::unanswered: return result.notKnown;
    case WriteCheck::unread: break;
    }
    return QStringLiteral("Written, but the ") + deviceNoun() + QStringLiteral(" did not answer when it was read back");
}

QString ModbusService::unverifiedMessage(const CoilDef &coil, const CoilResult &result) const {
    switch (result.check) {
    case WriteCheck::verified: return {};
    case WriteCheck::differs:
        return QStringLiteral("Written, but the ") + deviceNoun() + QStringLiteral(" reports ") +
               coilStateText(coil.kind, result.held.value_or(false));
    case WriteCheck::unanswered: return result.notKnown;
    case WriteCheck::unread: break;
    }
    return QStringLiteral("Written, but the ") + deviceNoun() + QStringLiteral(" did not answer when it was read back");
}

} // namespace keldra
