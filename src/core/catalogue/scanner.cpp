/*
 * Turns the raw register values of the two scanner models into sensor types, units, decimals,
 * limits and display text. A per-model ScannerSpec says which input-type codes exist and which
 * resolutions and limits go with them. The input-type code is first split into sensor type and
 * temperature unit; effective resolution, divisor and limits then follow from the type.
 * ScannerChannel's methods apply these rules to one channel's values, and scannerDefForChannels
 * applies them to a parameter definition. Nothing is read from the device here: values not yet
 * read come in as empty optionals and lead to "unknown", "--" or an unchanged definition.
 */
#include "catalogue/scanner.h"

#include <array>

namespace keldra {
namespace {

// Keeps the low 16 bits and reads them as two's complement, so 0xFFFF gives -1 and 0x8000 gives
// -32768, whether or not the caller has already sign-extended the word.
int signed16(int raw) {
    const int word = raw & 0xFFFF;
    return word > 0x7FFF ? word - 0x10000 : word;
}

ScannerSpec buildUniversalSpec() {
    ScannerSpec spec;
    spec.model = QStringLiteral("KD-SCU-08");
    spec.inputTypes = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    // Types 10 and 11 are left out because they have no Fahrenheit code; a code built from them
    // with the offset is not recognised.
    spec.fahrenheitTypes = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    spec.limitsC = {{0, {-200, 500}}, {1, {-200, 500}},  {2, {-200, 1000}}, {3, {-200, 1350}}, {4, {0, 1750}},
                    {5, {0, 1750}},   {6, {-200, 1300}}, {7, {450, 1800}},  {8, {-200, 400}},  {9, {-200, 800}}};
    // The same limits as limitsC, converted: type 7 has 450…1800 °C, and 450 × 9/5 + 32 = 842. A
    // change to one table needs the same change in the other.
    spec.limitsF = {{0, {-328, 932}}, {1, {-328, 932}},  {2, {-328, 1832}}, {3, {-328, 2462}}, {4, {32, 3182}},
                    {5, {32, 3182}},  {6, {-328, 2372}}, {7, {842, 3272}},  {8, {-328, 752}},  {9, {-328, 1472}}};
    // RTD 0.1 always has one decimal; RTD 1 and the thermocouples show whole degrees.
    spec.fixedResolution = {{0, 1}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {6, 0}, {7, 0}, {8, 0}, {9, 0}};
    // Types 0 and 1 are fixed as well but not hidden, so a fixed resolution and a hidden one are
    // separate questions.
    spec.hiddenResolution = {2, 3, 4, 5, 6, 7, 8, 9};
    spec.inputTypeCaption = QStringLiteral("0–11 in °C · 256–265 in °F");
    return spec;
}

ScannerSpec buildVoltageSpec() {
    ScannerSpec spec;
    spec.model = QStringLiteral("KD-SCV-08");
    spec.inputTypes = {10, 11, 12};
    spec.fahrenheitTypes = {12};
    spec.limitsC = {{12, {-50, 100}}};
    spec.inputTypeCaption = QStringLiteral("10–12 in °C · 268 in °F");
    return spec;
}

const ScannerSpec &voltageScannerSpec() {
    static const ScannerSpec spec = buildVoltageSpec();
    return spec;
}

// Registers whose value is a reading in the channel's units and decimals.
bool isProcessValueBase(const QString &base) {
    static const QStringList bases = {QStringLiteral("PV"),  QStringLiteral("A1S"), QStringLiteral("A2S"),
                                      QStringLiteral("A1H"), QStringLiteral("A2H"), QStringLiteral("LL"),
                                      QStringLiteral("HL")};
    return bases.contains(base);
}

bool isDcBase(const QString &base) { return base == QStringLiteral("DCL") || base == QStringLiteral("DCH"); }

bool isOffsetBase(const QString &base) { return base == QStringLiteral("oFS"); }

// Codes 1 to 3 are the number of decimals itself. A missing code or one outside that range counts
// as 0, so an unread register shows whole numbers.
int decimalsOf(std::optional<int> resolution) {
    return resolution && *resolution >= 1 && *resolution <= 3 ? *resolution : 0;
}

// Goes through decimalsOf so that scaling and shown decimals cannot disagree: code 2 gives 100,
// while code 7 or a missing code gives 1.
double divisorOf(std::optional<int> resolution) {
    switch (decimalsOf(resolution)) {
    case 1:
        return 10;
    case 2:
        return 100;
    case 3:
        return 1000;
    default:
        return 1;
    }
}

// First address of each per-channel block. Blocks lie eight registers apart, one register per
// channel, so a channel's register is base + channel - 1.
constexpr std::array<int, 15> channelBlockBases = {5, 13, 21, 29, 37, 45, 53, 61, 69, 77, 85, 93, 101, 109, 117};
constexpr int dcLowBase = 53;
constexpr int dcHighBase = 61;
constexpr int inputTypeBase = 5;

} // namespace

bool isScannerModel(const QString &model) {
    return model == QStringLiteral("KD-SCU-08") || model == QStringLiteral("KD-SCV-08");
}

const ScannerSpec &universalScannerSpec() {
    static const ScannerSpec spec = buildUniversalSpec();
    return spec;
}

// Empty for any model that is not a scanner; the names must match those in isScannerModel. The
// caller gets its own copy of the spec.
std::optional<ScannerSpec> scannerSpecFor(const QString &model) {
    if (model == QStringLiteral("KD-SCU-08"))
        return universalScannerSpec();
    if (model == QStringLiteral("KD-SCV-08"))
        return voltageScannerSpec();
    return std::nullopt;
}

ChannelState channelStateFor(std::optional<int> clipStatus) {
    if (!clipStatus)
        return ChannelState::unknown;
    switch (*clipStatus) {
    case 0:
        return ChannelState::measuring;
    case 1:
        return ChannelState::skipped;
    case 2:
        return ChannelState::saturatedLow;
    case 3:
        return ChannelState::saturatedHigh;
    case 4:
        return ChannelState::saturatedBoth;
    default:
        return ChannelState::unknown;
    }
}

// Strips the Fahrenheit offset from a code. Plain types are tried first; then, on the universal
// model, 258 becomes type 2. Code 266 would be type 10, which has no Fahrenheit form, so it gives
// nothing.
std::optional<int> scannerSensorType(std::optional<int> code, const ScannerSpec &spec) {
    if (!code)
        return std::nullopt;
    if (spec.inputTypes.contains(*code))
        return *code;
    if (spec.fahrenheitTypes.contains(*code - fahrenheitCodeOffset))
        return *code - fahrenheitCodeOffset;
    return std::nullopt;
}

bool scannerInputIsFahrenheit(std::optional<int> code, const ScannerSpec &spec) {
    return code && spec.fahrenheitTypes.contains(*code - fahrenheitCodeOffset);
}

bool scannerTypeHasFahrenheit(std::optional<int> type, const ScannerSpec &spec) {
    return type && spec.fahrenheitTypes.contains(*type);
}

// The reverse of scannerSensorType: type 3 in Fahrenheit is written as 259. A Fahrenheit request
// for a type without that form is ignored and the plain type returned.
int scannerInputTypeValue(int type, bool fahrenheit, const ScannerSpec &spec) {
    return fahrenheit && scannerTypeHasFahrenheit(type, spec) ? type + fahrenheitCodeOffset : type;
}

QString scannerUnitFor(std::optional<int> code, const ScannerSpec &spec) {
    const auto type = scannerSensorType(code, spec);
    if (!type)
        return {};
    if (*type == currentInputType)
        return QStringLiteral("mA");
    if (*type == voltageInputType)
        return QStringLiteral("V");
    return scannerInputIsFahrenheit(code, spec) ? QStringLiteral("°F") : QStringLiteral("°C");
}

// A type with a fixed resolution overrides whatever the register holds. Otherwise, and also when
// the type is unknown, the register's value passes through, possibly empty.
std::optional<int> scannerEffectiveResolutionCode(std::optional<int> code, std::optional<int> resolution,
                                                  const ScannerSpec &spec) {
    if (const auto type = scannerSensorType(code, spec)) {
        if (const auto fixed = spec.fixedResolution.find(*type); fixed != spec.fixedResolution.end())
            return fixed->second;
    }
    return resolution;
}

bool scannerResolutionFixed(std::optional<int> code, const ScannerSpec &spec) {
    const auto type = scannerSensorType(code, spec);
    return type && spec.fixedResolution.contains(*type);
}

bool scannerResolutionHidden(std::optional<int> code, const ScannerSpec &spec) {
    const auto type = scannerSensorType(code, spec);
    return type && spec.hiddenResolution.contains(*type);
}

std::optional<DisplayRange> scannerDisplayLimitRange(std::optional<int> code, const ScannerSpec &spec) {
    const auto type = scannerSensorType(code, spec);
    if (!type || *type == currentInputType || *type == voltageInputType)
        return std::nullopt;
    if (scannerInputIsFahrenheit(code, spec)) {
        if (const auto found = spec.limitsF.find(*type); found != spec.limitsF.end())
            return found->second;
    }
    if (const auto found = spec.limitsC.find(*type); found != spec.limitsC.end())
        return found->second;
    return std::nullopt;
}

// Splits a code into channel number and base: "A1S3" gives 3 and "A1S". The base is never empty,
// but it is not checked against known names, so callers must test it themselves.
std::optional<std::pair<int, QString>> scannerParamCode(const QString &code) {
    if (code.size() < 2)
        return std::nullopt;
    const QChar last = code.back();
    if (last < QLatin1Char('1') || last > QLatin1Char('8'))
        return std::nullopt;
    return std::make_pair(last.unicode() - u'0', code.chopped(1));
}

bool scannerValueFollowsResolution(const QString &base) { return isProcessValueBase(base); }

double scannerValueDivisor(const QString &base, std::optional<int> resolution) {
    if (isProcessValueBase(base))
        return divisorOf(resolution);
    if (isDcBase(base))
        return 1000;
    return 1;
}

int scannerValueDecimals(const QString &base, std::optional<int> resolution) {
    if (isProcessValueBase(base) || isOffsetBase(base))
        return decimalsOf(resolution);
    if (isDcBase(base))
        return 3;
    return 0;
}

// The bounds apply to the signed raw count, before any decimals: -999 and 9999 are still readings,
// -1000 and 10000 are open.
bool scannerInputOpen(int raw) {
    const int value = signed16(raw);
    return value < -999 || value > 9999;
}

// Element i is bit i, lowest first, so channel n is at index n - 1: a word of 5 sets the first and
// third elements.
QList<bool> scannerAlarmBits(int word) {
    QList<bool> bits;
    for (int i = 0; i < scannerChannelCount; ++i)
        bits.append(((word >> i) & 1) != 0);
    return bits;
}

// The channel counts from 1 and is not range-checked. Channel 3 gives 7, 15, 23 and so on up to
// 119.
QList<int> scannerChannelAddrs(int channel) {
    QList<int> addrs;
    for (const int base : channelBlockBases)
        addrs.append(base + channel - 1);
    return addrs;
}

bool isScannerInputTypeAddr(int addr) { return addr >= 5 && addr < 5 + scannerChannelCount; }

// Low and high limit registers of a channel give the same number: 55 and 63 are both channel 3.
std::optional<int> scannerDcChannel(int addr) {
    if (addr >= dcLowBase && addr < dcLowBase + scannerChannelCount)
        return addr - dcLowBase + 1;
    if (addr >= dcHighBase && addr < dcHighBase + scannerChannelCount)
        return addr - dcHighBase + 1;
    return std::nullopt;
}

// An empty unit counts as named, so nothing is appended for it. The space in " C" matters: a label
// such as "NTC" does not name the unit.
bool scannerLabelNamesUnit(const QString &label, const QString &unit) {
    return unit.isEmpty() || label.endsWith(unit) ||
           (unit == QStringLiteral("°C") && label.endsWith(QStringLiteral(" C"))) ||
           (unit == QStringLiteral("°F") && label.endsWith(QStringLiteral(" F")));
}

ParamDef scannerResolutionDef(const ParamDef &def, std::optional<int> code, const ScannerSpec &spec) {
    if (!scannerResolutionFixed(code, spec))
        return def;
    // The device ignores this register for such a type; writing it would only mislead.
    ParamDef fixed = def;
    // The type is known to be fixed at this point, so the register's value is not needed and none
    // is passed.
    const int pinned = scannerEffectiveResolutionCode(code, std::nullopt, spec).value_or(0);
    fixed.min = pinned;
    fixed.max = pinned;
    fixed.writable = false;
    fixed.space = RegSpace::holding;
    fixed.encoding = RegEncoding::u16;
    return fixed;
}

// Returns the definition unchanged when its code has no channel suffix, the channel is not in the
// list, or the base does not depend on the input type.
ParamDef scannerDefForChannels(const ParamDef &def, const QList<ScannerChannel> &channels) {
    const auto parsed = scannerParamCode(def.code);
    if (!parsed)
        return def;
    const auto &[number, base] = *parsed;
    const ScannerChannel *channel = nullptr;
    for (const ScannerChannel &candidate : channels) {
        if (candidate.number == number) {
            channel = &candidate;
            break;
        }
    }
    if (!channel)
        return def;

    if (base == QStringLiteral("rS"))
        return scannerResolutionDef(def, channel->inputType, channel->spec);
    const bool dc = isDcBase(base);
    const bool limits = base == QStringLiteral("LL") || base == QStringLiteral("HL");
    if (!dc && !isProcessValueBase(base) && !isOffsetBase(base))
        return def;

    // Uses the effective resolution rather than the register's, so a type with fixed decimals
    // scales correctly whatever the register holds.
    const double divisor = scannerValueDivisor(base, channel->effectiveResolution());
    ParamDef adjusted = def;
    adjusted.isFloat = divisor > 1;
    // An unread or unknown input type has no unit; the definition then keeps its own.
    if (const QString unit = channel->unit(); !unit.isEmpty())
        adjusted.unit = unit;

    // Ranges set here are already in display units and must not be divided again.
    std::optional<DisplayRange> range;
    if (dc && channel->inputType == currentInputType)
        range = DisplayRange{0, 20};
    else if (dc && channel->inputType == voltageInputType)
        range = DisplayRange{0, 10};
    else if (limits)
        range = scannerDisplayLimitRange(channel->inputType, channel->spec);
    else if (isOffsetBase(base))
        range = DisplayRange{-200, 200};
    // The remaining cases, including display limits of current and voltage inputs, scale the
    // definition's raw range: 0…9999 with two decimals becomes 0…99.99.
    if (!range)
        range = DisplayRange{def.min / divisor, def.max / divisor};
    adjusted.min = range->min;
    adjusted.max = range->max;
    return adjusted;
}

QString scannerInputTypeLabel(const ScannerChannel &channel, const QList<ParamDef> &params) {
    if (!channel.inputType)
        return QStringLiteral("Input type not read");
    const int value = *channel.inputType;
    for (const ParamDef &def : params) {
        // The space is compared too, because an input register may share the address. The first
        // match decides, even if it has no label for the value.
        if (def.addr == channel.number + inputTypeBase - 1 && def.space == RegSpace::holding) {
            if (const auto label = def.options.find(value); label != def.options.end())
                return label->second;
            break;
        }
    }
    return QStringLiteral("Input type ") + QString::number(value);
}

QString scannerChannelCaption(const ScannerChannel &channel, const QList<ParamDef> &params) {
    const QString label = scannerInputTypeLabel(channel, params);
    const QString unit = channel.unit();
    return scannerLabelNamesUnit(label, unit) ? label : label + QStringLiteral(" · ") + unit;
}

// ---- ScannerChannel ----

bool ScannerChannel::saturated() const {
    const ChannelState s = state();
    return s == ChannelState::saturatedLow || s == ChannelState::saturatedHigh || s == ChannelState::saturatedBoth;
}

std::optional<int> ScannerChannel::effectiveResolution() const {
    return scannerEffectiveResolutionCode(inputType, resolution, spec);
}

QString ScannerChannel::unit() const { return scannerUnitFor(inputType, spec); }

bool ScannerChannel::inputOpen() const { return processValue && scannerInputOpen(*processValue); }

// Empty when unread, skipped or open. A saturated channel still gives its value. Raw 235 with one
// decimal is 23.5.
std::optional<double> ScannerChannel::value() const {
    if (!processValue || state() == ChannelState::skipped || inputOpen())
        return std::nullopt;
    return signed16(*processValue) / divisorOf(effectiveResolution());
}

int ScannerChannel::decimals() const { return decimalsOf(effectiveResolution()); }

// Skipped is tested before open, so a skipped channel shows "--" even if its word is out of range.
// Open needs its own test because value() is empty for it as well.
QString ScannerChannel::reading() const {
    if (state() == ChannelState::skipped)
        return QStringLiteral("--");
    if (inputOpen())
        return QStringLiteral("OPEN");
    if (const auto v = value())
        return QString::number(*v, 'f', decimals());
    return QStringLiteral("--");
}

} // namespace keldra
