// Parameter access of the bus service: decoding with the temperature scale and the scanner
// channels, values held in tenths, rescaling, entry checks, writes and display texts.
#include "catalogue/controller_registry.h"
#include "catalogue/meter.h"
#include "bus/modbus_service.h"

#include <cmath>

namespace keldra {

namespace {

constexpr QStringView tiqModel = u"TiQ 260";
constexpr QStringView vmModel = u"VM 140";

// Fixed-point text with exactly `decimals` digits; whole numbers round halves away from zero.
QString fixedText(double value, int decimals) {
    // llround has no defined result beyond the 64-bit range, so huge values take the general path.
    // NaN fails the comparison and goes there too.
    if (decimals <= 0 && std::abs(value) < 9e18)
        return QString::number(std::llround(value));
    return QString::number(value, 'f', std::max(decimals, 0));
}

// NaN is what a failed decoding leaves in the cache, so it counts as no value.
bool present(std::optional<double> value) { return value && !std::isnan(*value); }

// The controllers that report probe states as the raw words 1001–1007 in temperature registers.
bool hasStatusWords(const QString &model) { return model == tiqModel || model == vmModel; }

} // namespace

QList<ParamDef> ModbusService::params() const { return _registry.paramsFor(_dashboard.model); }

const HardwareProfile &ModbusService::profile() const { return hardwareProfileFor(_dashboard.model); }

QCoro::Task<QList<quint16>> ModbusService::readSpace(RegSpace space, int addr, int count) {
    if (space == RegSpace::input)
        co_return co_await readInputs(addr, count);
    co_return co_await readRegisters(addr, count);
}

// A refused register gives nothing, so the caller can go on to the next; a lost link throws,
// because every further read would fail as well.
QCoro::Task<std::optional<QList<quint16>>> ModbusService::_tryReadWords(const ParamDef &def) {
    const int generation = _linkGeneration;
    try {
        co_return co_await readSpace(def.space, def.addr, def.words());
    } catch (const ModbusException &) {
        if (_linkGone(generation))
            throw;
        co_return std::nullopt;
    }
}

// The first definition wins when a code occurs twice. It is returned as a copy, because the list
// lives only as long as the loop.
std::optional<ParamDef> ModbusService::_firstWithCode(const QString &code) const {
    for (const QList<ParamDef> all = params(); const ParamDef &def : all) {
        if (def.code == code)
            return def;
    }
    return std::nullopt;
}

// Looks up what was last recorded and never reads the device. The result can be NaN when the last
// decoding failed.
std::optional<double> ModbusService::cachedValue(const ParamDef &def) const {
    const auto it = _paramValues.constFind(def.registerKey());
    if (it == _paramValues.constEnd())
        return std::nullopt;
    return *it;
}

std::optional<double> ModbusService::valueOfShort(const QString &code) const {
    const auto def = _firstWithCode(code);
    return def ? cachedValue(*def) : std::nullopt;
}

// The cached value of the parameter that decides which of two meanings the register has; empty
// when there is no second meaning or the gate has not been read.
std::optional<double> ModbusService::gateValueFor(const ParamDef &def) const {
    if (!def.alt)
        return std::nullopt;
    return valueOfShort(def.alt->gate);
}

// Resolves a listed definition to what it means now: first the meaning chosen by the gate, then
// limits narrowed by other parameters, then the scanner channel's settings. All of it rests on
// cached values, so the result can change after any read.
ParamDef ModbusService::effective(const ParamDef &def) const {
    const ParamDef chosen = def.effective(gateValueFor(def));
    const ParamDef narrowed = chosen.narrowed([this](const QString &code) { return valueOfShort(code); });
    if (_dashboard.isScanner())
        return scannerDefForChannels(narrowed, _dashboard.channels);
    return narrowed;
}

// The divisor between a scanner's register value and the shown value, taken from the channel's
// resolution. Reading divides by it and rawOf multiplies by it, so both must use this method.
double ModbusService::_resolutionFactorFor(const ParamDef &def) const {
    if (!_dashboard.isScanner())
        return 1.0;
    const auto channel = scannerParamCode(def.code);
    if (!channel)
        return 1.0;
    // Channel numbers start at 1, list positions at 0.
    return scannerValueDivisor(channel->second, _dashboard.channels.at(channel->first - 1).effectiveResolution());
}

// The definition whose documented range tells whether a register is held in tenths: the model's
// own listing of that holding register in the meaning it has now (no narrowing).
ParamDef ModbusService::_documented(const ParamDef &def) const {
    if (def.space == RegSpace::holding) {
        if (const auto listed = _registry.param(_dashboard.model, def.addr))
            return listed->effective(gateValueFor(*listed));
    }
    return def;
}

// The tenths question arises only for one-word temperatures of plain controllers; scanners scale
// by channel and the meter sends floats.
bool ModbusService::_mayHoldTenths(const ParamDef &def) const {
    return !_dashboard.isScanner() && !_dashboard.isMeter() && def.scale == ScaleRule::temp &&
           def.encoding == RegEncoding::u16;
}

// True when a value is outside its documented range but a tenth of it is inside. With a range of
// -50 to 50, 250 passes as 25.0, while 45 is plausible as it stands and proves nothing. NaN and
// infinity prove nothing either.
bool readsAsTenths(const ParamDef &doc, double value, const QString &model) {
    if (!std::isfinite(value) || (doc.min <= value && value <= doc.max))
        return false;
    // The status words of these controllers are raw 1001–1007: a probe reading "Disabled"
    // (1003) is no temperature in tenths and must not teach that the register holds them.
    if (hasStatusWords(model) && value >= 1001 && value <= 1007)
        return false;
    const double tenths = value / 10.0;
    return doc.min <= tenths && tenths <= doc.max;
}

// Corrects a value whose register is kept in tenths and remembers the register. This memory
// matters: once 250 has shown that a register holds tenths, a later 45 from it is read as 4.5,
// although 45 alone would look valid.
double ModbusService::_asHeld(const ParamDef &def, double value) {
    if (!_mayHoldTenths(def) || std::isnan(value))
        return value;
    const int key = def.registerKey();
    if (_tenthsKeys.contains(key))
        return value / 10.0;
    // With a step of 0.1 the scale has already made tenths into degrees.
    if (_dashboard.tempScale != 1.0)
        return value;
    // The documented range tells whether a whole-degree controller keeps this one in tenths.
    if (!readsAsTenths(_documented(def), value, _dashboard.model) || _rescaling)
        return value;
    _tenthsKeys.insert(key);
    return value / 10.0;
}

// Converts a raw word as a recorded read would, but changes nothing: it uses the registers known
// to hold tenths and applies the same range test without remembering the outcome. Encodings other
// than u16 come back unscaled.
double ModbusService::valueOfRaw(const ParamDef &def, qint64 raw) const {
    const ParamDef e = effective(def);
    if (e.encoding != RegEncoding::u16)
        return double(raw);
    double value = e.rawToDisplay(int(raw & 0xFFFF), _dashboard.tempScale);
    if (_mayHoldTenths(e)) {
        if (_tenthsKeys.contains(e.registerKey()))
            value /= 10.0;
        else if (_dashboard.tempScale == 1.0 && readsAsTenths(_documented(e), value, _dashboard.model))
            value /= 10.0;
    }
    return value / _resolutionFactorFor(e);
}

// Expects a definition already passed through effective(). Words that cannot be decoded give NaN.
// It is not const because _asHeld may remember the register as one in tenths.
double ModbusService::displayOfWords(const ParamDef &def, const QList<quint16> &words) {
    const auto decoded = def.decodeWords(words, _floatOrder, _dashboard.tempScale);
    const double value = decoded.value_or(std::numeric_limits<double>::quiet_NaN());
    return _asHeld(def, value) / _resolutionFactorFor(def);
}

// The common path for parameter words read from the device: it keeps the raw word, lets it update
// scale or channel settings, then caches and returns the shown value. A reply that is too short
// returns NaN and leaves the cache as it was.
double ModbusService::_recordWords(const ParamDef &def, const QList<quint16> &words) {
    if (words.size() < def.words())
        return std::numeric_limits<double>::quiet_NaN();
    const int key = def.registerKey();
    // Stored before the scale can change, because a rescale walks these raw words. One word is
    // enough for u16 registers, the ones rescaleControllerValues recalculates.
    _rawWords[key] = words.first();
    if (def.space == RegSpace::holding) {
        // A resolution register changes the scale before its own value is worked out.
        _noteScannerRegister(def.addr, words.first());
        _noteResolutionRegister(def.addr, words.first());
    }
    // effective() is called this late on purpose: the register just noted may have altered the
    // channel settings it uses.
    const double value = displayOfWords(effective(def), words);
    _paramValues[key] = value;
    return value;
}

double ModbusService::_record(const ParamDef &def, int raw) { return _recordWords(def, {quint16(raw & 0xFFFF)}); }

// Takes the definition by value, since the coroutine may still need it after the caller's own
// object has gone. Listeners are notified only when a read succeeded.
QCoro::Task<std::optional<double>> ModbusService::readParam(ParamDef def) {
    const auto words = co_await _tryReadWords(def);
    if (!words)
        co_return std::nullopt;
    const double value = _recordWords(def, *words);
    _notify();
    co_return value;
}

// Collects the profile's own resolution register and each parameter coded "rS" or "RS"; a register
// found both ways appears once. Scanners and meters have no such controller-wide register, so they
// give an empty set.
QSet<int> ModbusService::resolutionAddrs() const {
    QSet<int> addrs;
    if (_dashboard.isScanner() || _dashboard.isMeter())
        return addrs;
    if (const auto own = builtinHardwareProfile(_dashboard.model))
        addrs.insert(own->resolutionReg);
    for (const QList<ParamDef> all = params(); const ParamDef &def : all) {
        if (def.code == QStringLiteral("rS") || def.code == QStringLiteral("RS"))
            addrs.insert(def.addr);
    }
    return addrs;
}

void ModbusService::_noteResolutionRegister(int addr, int raw) {
    // Called for every register recorded: asks only about this address instead of building the set.
    if (_dashboard.isScanner() || _dashboard.isMeter())
        return;
    bool resolution = false;
    if (const auto own = builtinHardwareProfile(_dashboard.model))
        resolution = own->resolutionReg == addr;
    if (!resolution) {
        for (const QList<ParamDef> all = params(); const ParamDef &def : all) {
            if (def.addr == addr && (def.code == QStringLiteral("rS") || def.code == QStringLiteral("RS"))) {
                resolution = true;
                break;
            }
        }
    }
    // 1 means whole degrees; any other value is taken as tenths.
    if (resolution)
        applyTempScaling(raw == 1 ? 1.0 : 0.1);
}

void ModbusService::applyTempScaling(double step) {
    // An unchanged step must return here, or each read of the resolution register would forget
    // which registers hold tenths.
    if (step == _dashboard.tempScale)
        return;
    _dashboard.tempScale = step;
    // Must come before the rescale. Raw 250 at a step of 0.1 is 25.0; a remembered key from the
    // whole-degree time would divide it again to 2.5.
    _tenthsKeys.clear();
    rescaleControllerValues();
}

// Works out the cached controller values again from their raw words, without asking the device.
// The loop changes _paramValues but not _rawWords, so its iterator stays valid.
void ModbusService::rescaleControllerValues() {
    if (_dashboard.isScanner() || _dashboard.isMeter())
        return;
    _rescaling = true;
    try {
        for (auto it = _rawWords.cbegin(); it != _rawWords.cend(); ++it) {
            // Keys from this offset on belong to input registers; the lookup below expects a
            // holding address.
            if (it.key() >= inputKeyOffset)
                continue;
            const auto def = _registry.param(_dashboard.model, it.key());
            if (!def || def->encoding != RegEncoding::u16)
                continue;
            _paramValues[def->addr] = displayOfWords(effective(*def), {quint16(it.value() & 0xFFFF)});
        }
    } catch (...) {
        // A flag left set would stop _asHeld from recognising registers in tenths from then on.
        _rescaling = false;
        throw;
    }
    _rescaling = false;
}

// Copies a scanner's per-channel registers into the channel list. Each block has one register per
// channel: address 23 is in the block at 21 with index 2, so it sets the resolution of channel 3.
void ModbusService::_noteScannerRegister(int addr, int raw) {
    if (!_dashboard.isScanner())
        return;
    struct Block {
        int base;
        std::optional<int> ScannerChannel::*field;
        bool rescales;
    };
    // Input type and resolution affect how other values of the channel are shown, so a change
    // there rescales. Process values change constantly and affect nothing else.
    static constexpr Block blocks[] = {{5, &ScannerChannel::inputType, true},
                                       {13, &ScannerChannel::clipStatus, false},
                                       {21, &ScannerChannel::resolution, true},
                                       {69, &ScannerChannel::processValue, false}};
    for (const Block &block : blocks) {
        if (addr < block.base || addr >= block.base + scannerChannelCount)
            continue;
        ScannerChannel &channel = _dashboard.channels[addr - block.base];
        // A field not read yet differs from any raw value, so the first read also counts as a
        // change.
        const bool changed = channel.*block.field != raw;
        channel.*block.field = raw;
        if (changed && block.rescales)
            rescaleScannerValues();
    }
}

// The scanner counterpart of rescaleControllerValues: the same walk over the raw words, using the
// channel settings in force now.
void ModbusService::rescaleScannerValues() {
    if (!_dashboard.isScanner())
        return;
    for (auto it = _rawWords.cbegin(); it != _rawWords.cend(); ++it) {
        if (it.key() >= inputKeyOffset)
            continue;
        const auto def = _registry.param(_dashboard.model, it.key());
        if (!def)
            continue;
        _paramValues[def->registerKey()] = displayOfWords(effective(*def), {quint16(it.value() & 0xFFFF)});
    }
}

// Reads the whole parameter list in blocks and reports progress in definitions, not registers. A
// refused register is passed over; a lost link ends the run with an exception.
QCoro::Task<void> ModbusService::readAllParams(Progress progress) {
    const QList<ParamDef> list = params();
    if (list.isEmpty())
        co_return;
    const int generation = _linkGeneration;
    if (!_dashboard.isScanner() && !_dashboard.isMeter()) {
        // The resolution comes first, so that the temperatures read after it are scaled correctly
        // at once.
        if (const auto r = co_await _tryReadRegister(profile().resolutionReg))
            applyTempScaling(*r == 1 ? 1.0 : 0.1);
    }

    // Neighbouring definitions of one space are read together, at most 24 registers a block.
    QList<QList<ParamDef>> blocks;
    int blockWords = 0;
    for (const ParamDef &def : list) {
        if (!blocks.isEmpty()) {
            const ParamDef &last = blocks.last().last();
            // A gap ends a block: one-word definitions at 10 and 11 and a two-word one at 12 share
            // a read of 4 registers, but one at 15 starts the next because 14 is not listed.
            if (def.space == last.space && def.addr == last.addr + last.words() && blockWords + def.words() <= 24) {
                blocks.last().append(def);
                blockWords += def.words();
                continue;
            }
        }
        blocks.append({def});
        blockWords = def.words();
    }

    const auto stopIfGone = [this, generation] {
        if (_linkGone(generation))
            throw ModbusException(QStringLiteral("Disconnected"), ModbusFault::transport);
    };
    int done = 0;
    for (const QList<ParamDef> &block : blocks) {
        stopIfGone();
        int total = 0;
        for (const ParamDef &def : block)
            total += def.words();
        std::optional<QList<quint16>> words;
        try {
            words = co_await readSpace(block.first().space, block.first().addr, total);
        } catch (const ModbusException &) {
            // If the link is still up, words stays empty and the single reads below take over.
            stopIfGone();
        }
        if (words) {
            int offset = 0;
            for (const ParamDef &def : block) {
                // mid() gives fewer words when the reply is short, and _recordWords then ignores
                // that definition.
                _recordWords(def, words->mid(offset, def.words()));
                offset += def.words();
            }
        } else {
            // One refused register spoils a block read: ask the definitions one by one.
            for (const ParamDef &def : block) {
                stopIfGone();
                if (const auto own = co_await _tryReadWords(def))
                    _recordWords(def, *own);
            }
        }
        // Refused definitions count too, so the progress reaches the full total.
        done += int(block.size());
        if (progress)
            progress(done, int(list.size()));
        _notify();
    }
}

// The way back from a shown value to the register, used for the open-input test here. It has to
// mirror displayOfWords: the same resolution factor, and a step of 0.1 for a register known to
// hold tenths even if the controller works in whole degrees.
qint64 ModbusService::rawOf(const ParamDef &def, double value) const {
    if (def.encoding != RegEncoding::u16)
        return std::llround(value);
    const double step = _tenthsKeys.contains(def.registerKey()) ? 0.1 : _dashboard.tempScale;
    return def.displayToRaw(value * _resolutionFactorFor(def), step);
}

// Decimals that the register can really hold. A temperature gets one if the controller works in
// tenths or if this register is known to keep them; option values are plain numbers.
int ModbusService::controllerDecimals(const ParamDef &def) const {
    if (!def.options.empty())
        return 0;
    switch (def.scale) {
    case ScaleRule::fixed10: return 0;
    case ScaleRule::fixed01: return 1;
    case ScaleRule::temp:
        return _tenthsKeys.contains(def.registerKey()) || _dashboard.tempScale != 1.0 ? 1 : 0;
    }
    return 0;
}

int ModbusService::decimalsFor(const ParamDef &def) const {
    if (_dashboard.isMeter())
        return 0;
    if (!_dashboard.isScanner())
        return controllerDecimals(def);
    const auto channel = scannerParamCode(def.code);
    // Scanner parameters that belong to no channel are whole numbers.
    if (!channel)
        return 0;
    return scannerValueDecimals(channel->second, _dashboard.channels.at(channel->first - 1).effectiveResolution());
}

bool ModbusService::isOpenInput(const ParamDef &def, std::optional<double> value) const {
    if (!_dashboard.isScanner() || !present(value))
        return false;
    const auto channel = scannerParamCode(def.code);
    if (!channel || channel->second != QStringLiteral("PV"))
        return false;
    // The open state is recognised by its raw word, so the shown value is first converted back.
    return scannerInputOpen(int(rawOf(def, *value)));
}

// Returns the message for a refused entry, or nothing when it is acceptable. Options and meter
// values use the definition's own check; for the rest the range is tested first, then the number
// of decimals.
std::optional<QString> ModbusService::validateEntry(const ParamDef &def, double value) const {
    if (!def.options.empty() || _dashboard.isMeter())
        return def.validate(value, _dashboard.tempScale);
    const int d = decimalsFor(def);
    // The small margin lets an entry equal to a limit pass despite binary rounding.
    if (value < def.min - 1e-9 || value > def.max + 1e-9) {
        const QString unit = def.hasUnit() ? def.unit : QString();
        return (QStringLiteral("Value must be between ") + fixedText(def.min, d) + QStringLiteral(" and ") +
                fixedText(def.max, d) + QStringLiteral(" ") + unit)
            .trimmed();
    }
    // With one decimal, 12.3 becomes 123 and passes, while 12.34 becomes 123.4 and is refused. The
    // tolerance absorbs the rounding error of the multiplication.
    const double scaled = value * std::pow(10.0, d);
    if (std::abs(scaled - std::round(scaled)) <= 1e-6)
        return std::nullopt;
    if (d == 0)
        return QStringLiteral("Decimals are not allowed for this parameter");
    return QStringLiteral("At most %1 decimal place%2 at this resolution").arg(d).arg(d == 1 ? QString() : QStringLiteral("s"));
}

std::optional<QString> ModbusService::sentinelForParam(const ParamDef &def, std::optional<double> value) const {
    // Status words stand in for temperatures only: a run-hour counter or a flow of 1005 is 1005.
    if (!present(value) || def.scale != ScaleRule::temp || !std::isfinite(*value))
        return std::nullopt;
    // Undoes the temperature scale to get the raw word: 100.3 at a step of 0.1 is 1003,
    // "Disabled". Rounding matters, since the division may land just beside the whole number.
    return statusWord(std::llround(*value / _dashboard.tempScale));
}

// Unlike probeReading, which gives no text for 1001, 1002 and 1006, this names them as a probe
// fault.
std::optional<QString> statusWord(qint64 raw) {
    switch (raw) {
    case 1001:
    case 1002:
    case 1006: return QStringLiteral("Probe Fault");
    case 1003: return QStringLiteral("Disabled");
    case 1004: return QStringLiteral("Remote Off");
    case 1005: return QStringLiteral("Power Off");
    case 1007: return QStringLiteral("Log Reset");
    default: return std::nullopt;
    }
}

QString ModbusService::fmtParamNumber(const ParamDef &def, std::optional<double> value) const {
    if (!present(value))
        return QStringLiteral("--");
    int d = 0;
    if (_dashboard.isScanner()) {
        d = decimalsFor(def);
    } else if (_dashboard.isMeter()) {
        d = meterDecimals(def);
    } else {
        // Limited to these two models: elsewhere 100.3 is an ordinary reading and must be shown as
        // a number.
        if (_dashboard.model == tiqModel || _dashboard.model == vmModel) {
            if (const auto word = sentinelForParam(def, value))
                return *word;
        }
        d = controllerDecimals(def);
    }
    return fixedText(*value, d);
}

// The open test comes first, because an open input also has a number that would otherwise be shown
// as a reading. Option labels come next, and plain numbers are the fallback.
QString ModbusService::fmtParam(const ParamDef &def, std::optional<double> value) const {
    if (isOpenInput(def, value))
        return QStringLiteral("OPEN");
    if (present(value)) {
        if (const auto label = def.optionFor(value))
            return *label;
    }
    return fmtParamNumber(def, value);
}

QString ModbusService::fmtTemp(std::optional<double> value) const {
    if (!present(value))
        return QStringLiteral("--");
    // Follows the controller's step alone; a register known to hold tenths gets its extra decimal
    // from fmtParamNumber, not here.
    return fixedText(*value, _dashboard.tempScale == 1.0 ? 0 : 1) + QStringLiteral("°C");
}

} // namespace keldra
