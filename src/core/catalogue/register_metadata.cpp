/*
 * Converts register words to display values and back, and shapes a definition to the settings in
 * force. 16-bit words are scaled by stepOf in both directions, while wider encodings are decoded
 * without a scale. effective puts the alternative in place when its gate holds, and narrowed moves
 * the limits by other parameters' values; both return a definition and leave the object unchanged.
 * Gate tests share roundsIntoList, so a gate value that is missing or not finite matches no list.
 */
#include "catalogue/register_metadata.h"

#include "base/number_text.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

namespace keldra {
namespace {

// Nearest integer, halves away from zero; nothing for NaN, infinities and values no int holds.
std::optional<int> roundedInt(double value) {
    const double r = std::round(value);
    // Has to come before the cast, since converting a double that no int can hold is undefined
    // behaviour.
    if (!std::isfinite(r) || r < std::numeric_limits<int>::min() || r > std::numeric_limits<int>::max())
        return std::nullopt;
    return static_cast<int>(r);
}

// Gate values are doubles, so they are rounded before the lookup: 2.4 matches a list holding 2,
// and 2.5 looks for 3.
bool roundsIntoList(std::optional<double> value, const QList<int> &list) {
    if (!value)
        return false;
    const auto r = roundedInt(*value);
    return r && list.contains(*r);
}

double stepOf(ScaleRule scale, double tempStep) {
    switch (scale) {
    case ScaleRule::fixed10:
        return 1.0;
    case ScaleRule::fixed01:
        return 0.1;
    case ScaleRule::temp:
        // Leaves the switch for the shared return; tempStep plays no part in the fixed scales.
        break;
    }
    return tempStep;
}

bool isWhole(double value) { return std::isfinite(value) && std::floor(value) == value; }

// When lo is above hi the result is hi, a case in which std::clamp would be undefined.
double clampLimit(double x, double lo, double hi) { return std::min(std::max(x, lo), hi); }

// One limit after narrowing; fallbackLimit is the definition's own min or max.
double narrowedLimit(const std::optional<Dep> &dep, double fallbackLimit, double lo, double hi,
                     const ParamDef::ValueOfCode &valueOf) {
    if (!dep)
        return fallbackLimit;
    // A value that did not decode (NaN) or ran off to infinity is no value: compared with it, a
    // limit would be switched off instead of falling back to the documented one.
    const auto known = [&valueOf](const QString &code) -> std::optional<double> {
        const std::optional<double> value = valueOf(code);
        return value && std::isfinite(*value) ? value : std::nullopt;
    };
    const std::optional<double> gateValue = dep->gate ? known(*dep->gate) : std::nullopt;
    // Take `min = St7 + 1 while St1 ∈ {1, 2}, else −10` on a range of −29…79. With St1 = 1, St7 =
    // 5 gives 6 and St7 = 100 is held at 79, while an unknown St7 gives −29. With St1 = 0 the
    // limit is −10.
    if (dep->activeFor(gateValue)) {
        const std::optional<double> other = known(dep->param);
        return other ? clampLimit(*other + dep->delta, lo, hi) : fallbackLimit;
    }
    // An unknown gate is not the same as a closed one: the else value needs a gate that was read,
    // otherwise the documented limit stands.
    if (!dep->fallback || !gateValue)
        return fallbackLimit;
    return clampLimit(*dep->fallback, lo, hi);
}

} // namespace

bool Dep::activeFor(std::optional<double> gateValue) const {
    if (!gate)
        return true;
    return roundsIntoList(gateValue, gateValues);
}

// decodeWords checks its input against this count before indexing, so the count must cover the
// highest index it uses for each encoding.
int ParamDef::words() const {
    switch (encoding) {
    case RegEncoding::u16:
        return 1;
    case RegEncoding::floatInverse:
    case RegEncoding::uint32:
        return 2;
    case RegEncoding::int64:
        return 4;
    }
    return 1;
}

double ParamDef::rawToDisplay(int raw, double tempStep) const {
    // The low 16 bits are taken as a signed number: 65535 is -1, which shows as -0.1 under
    // fixed01.
    const auto word = static_cast<std::int16_t>(static_cast<std::uint16_t>(raw & 0xFFFF));
    return word * stepOf(scale, tempStep);
}

int ParamDef::displayToRaw(double value, double tempStep) const {
    // Rounded because the division is inexact: 0.3 / 0.1 comes out just below 3 and would be cut
    // to 2 by the cast.
    const double counts = std::round(value / stepOf(scale, tempStep));
    // Reached by a NaN or infinite value and by a step of zero; all of them give raw 0.
    if (!std::isfinite(counts))
        return 0;
    // The low 16 bits of the two's complement of any whole double, without an overflowing cast.
    double low = std::fmod(counts, 65536.0);
    // fmod keeps the sign of its first argument, so -1 stays -1 and becomes 65535 here, which
    // rawToDisplay reads as -1 again.
    if (low < 0)
        low += 65536.0;
    return static_cast<int>(low);
}

std::optional<double> ParamDef::decodeWords(const QList<quint16> &registers, FloatOrder order, double tempStep) const {
    // Surplus registers are ignored; only too few count as a failure.
    if (registers.size() < words())
        return std::nullopt;
    switch (encoding) {
    case RegEncoding::u16:
        return rawToDisplay(registers[0], tempStep);
    case RegEncoding::floatInverse:
        return decodeFloat32(registers[0], registers[1], order);
    case RegEncoding::uint32:
        // The high word comes first and the float order has no say: 0x0001, 0x86A0 is 100000. The
        // cast precedes the shift because a quint16 is promoted to int, which a high word from
        // 0x8000 up would overflow.
        return static_cast<double>((static_cast<std::uint32_t>(registers[0]) << 16) | registers[1]);
    case RegEncoding::int64:
        // A double holds whole numbers exactly up to 2^53; larger counters lose their lowest
        // digits here.
        return static_cast<double>(decodeInt64({registers[0], registers[1], registers[2], registers[3]}));
    }
    return std::nullopt;
}

bool ParamDef::altActiveFor(std::optional<double> gateValue) const {
    return alt && roundsIntoList(gateValue, alt->gateValues);
}

ParamDef ParamDef::effective(std::optional<double> gateValue) const {
    if (!altActiveFor(gateValue))
        return *this;
    // Built up from an empty definition instead of a copy, so the dependencies and the alternative
    // itself are not carried over. Calling narrowed or effective on the result therefore returns
    // it unchanged.
    ParamDef result;
    result.addr = addr;
    result.writable = writable;
    result.category = category;
    result.space = space;
    result.encoding = encoding;
    result.code = alt->code;
    result.name = alt->name;
    result.isFloat = alt->isFloat;
    result.unit = alt->unit;
    result.scale = alt->scale;
    result.min = alt->min;
    result.max = alt->max;
    result.options = alt->options;
    return result;
}

ParamDef ParamDef::narrowed(const ValueOfCode &valueOf) const {
    if (!minDep && !maxDep)
        return *this;
    // Both limits are bounded by the definition's own range, so narrowing never widens it. They are
    // computed independently: inconsistent settings may put the lower above the upper.
    const double lower = narrowedLimit(minDep, min, min, max, valueOf);
    const double upper = narrowedLimit(maxDep, max, min, max, valueOf);
    if (lower == min && upper == max)
        return *this;
    ParamDef result = *this;
    result.min = lower;
    result.max = upper;
    return result;
}

bool ParamDef::isChoice() const {
    if (options.empty() || !isWhole(min) || !isWhole(max) || max < min)
        return false;
    // Checked before the loop so that a wide range costs nothing.
    if (static_cast<double>(options.size()) < max - min + 1)
        return false;
    // Every whole value in the range needs a label: 0…2 with labels for 0, 1 and 5 has enough
    // entries but fails at 2. Labels outside the range do not matter.
    for (double v = min; v <= max; v += 1) {
        const auto key = roundedInt(v);
        if (!key || !options.contains(*key))
            return false;
    }
    return true;
}

QList<int> ParamDef::choiceValues() const {
    const auto lo = roundedInt(min);
    const auto hi = roundedInt(max);
    QList<int> values;
    // Subtracted in 64 bits, as the span of two ints can overflow an int. The longest list has
    // 65536 values; a wider range gives an empty one, as does a max below min.
    if (!lo || !hi || static_cast<qint64>(*hi) - *lo >= 65536)
        return values;
    for (qint64 v = *lo; v <= *hi; ++v)
        values.append(static_cast<int>(v));
    return values;
}

std::optional<QString> ParamDef::optionFor(std::optional<double> value) const {
    if (options.empty() || !value)
        return std::nullopt;
    const auto key = roundedInt(*value);
    if (!key)
        return std::nullopt;
    const auto it = options.find(*key);
    if (it == options.end())
        return std::nullopt;
    return it->second;
}

std::optional<QString> ParamDef::validate(double value, double tempStep) const {
    // Written so that NaN fails the range check instead of slipping through both comparisons.
    if (!(value >= min && value <= max)) {
        QString message = QStringLiteral("Value must be between ") + plainNumberText(min) + QStringLiteral(" and ") +
                          plainNumberText(max);
        if (hasUnit())
            message += QLatin1Char(' ') + unit;
        return message.trimmed();
    }
    // Applies to a temp scale too when tempStep is 1. With a step of 0.1 a value of 1.5 passes
    // even though the parameter is not a float.
    if (!isFloat && stepOf(scale, tempStep) == 1.0 && !isWhole(value))
        return QStringLiteral("Decimals are not allowed for this parameter");
    return std::nullopt;
}

QString ParamDef::rangeLabel() const {
    QString label = plainNumberText(min) + QChar(0x2013) + plainNumberText(max);
    if (hasUnit())
        label += QLatin1Char(' ') + unit;
    return label;
}

QString ParamDef::dualName() const { return alt ? name + QStringLiteral(" / ") + alt->name : name; }

double decodeFloat32(quint16 w0, quint16 w1, FloatOrder order) {
    const auto hi = [](quint16 w) { return static_cast<std::uint32_t>(w >> 8); };
    const auto lo = [](quint16 w) { return static_cast<std::uint32_t>(w & 0xFF); };
    std::uint32_t b0 = 0, b1 = 0, b2 = 0, b3 = 0;
    // b0 is the most significant byte. 1.0 is 0x3F800000 and arrives as 3F80 0000 big-endian, 0000
    // 3F80 word-swapped, 803F 0000 byte-swapped and 0000 803F reversed.
    switch (order) {
    case FloatOrder::bigEndian:
        b0 = hi(w0), b1 = lo(w0), b2 = hi(w1), b3 = lo(w1);
        break;
    case FloatOrder::wordSwapped:
        b0 = hi(w1), b1 = lo(w1), b2 = hi(w0), b3 = lo(w0);
        break;
    case FloatOrder::byteSwapped:
        b0 = lo(w0), b1 = hi(w0), b2 = lo(w1), b3 = hi(w1);
        break;
    case FloatOrder::reversed:
        b0 = lo(w1), b1 = hi(w1), b2 = lo(w0), b3 = hi(w0);
        break;
    }
    const std::uint32_t bits = (b0 << 24) | (b1 << 16) | (b2 << 8) | b3;
    return static_cast<double>(std::bit_cast<float>(bits));
}

// The inverse of decodeFloat32 case by case, so the two switches must change together. The value
// is narrowed to a float first: 0.1 comes back as the nearest float, not as the same double.
std::pair<quint16, quint16> encodeFloat32(double value, FloatOrder order) {
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(static_cast<float>(value));
    const quint16 b0 = (bits >> 24) & 0xFF, b1 = (bits >> 16) & 0xFF, b2 = (bits >> 8) & 0xFF, b3 = bits & 0xFF;
    const auto word = [](quint16 high, quint16 low) { return quint16((high << 8) | low); };
    switch (order) {
    case FloatOrder::bigEndian: return {word(b0, b1), word(b2, b3)};
    case FloatOrder::wordSwapped: return {word(b2, b3), word(b0, b1)};
    case FloatOrder::byteSwapped: return {word(b1, b0), word(b3, b2)};
    case FloatOrder::reversed: return {word(b3, b2), word(b1, b0)};
    }
    return {0, 0};
}

qint64 decodeInt64(const std::array<quint16, 4> &registers) {
    std::uint64_t accumulator = 0;
    // The most significant word comes first. Shifting is done unsigned and the sign appears in the
    // final cast, so four words of 0xFFFF give -1.
    for (const quint16 word : registers)
        accumulator = (accumulator << 16) | word;
    return static_cast<qint64>(accumulator);
}

QString scaleRuleName(ScaleRule scale) {
    switch (scale) {
    case ScaleRule::temp:
        return QStringLiteral("temp");
    case ScaleRule::fixed01:
        return QStringLiteral("fixed01");
    case ScaleRule::fixed10:
        return QStringLiteral("fixed10");
    }
    return {};
}

// These and the encoding names below are the words the notation's storage mark uses; the scale
// names above are not all marks.
QString regSpaceName(RegSpace space) {
    return space == RegSpace::input ? QStringLiteral("input") : QStringLiteral("holding");
}

QString regEncodingName(RegEncoding encoding) {
    switch (encoding) {
    case RegEncoding::u16:
        return QStringLiteral("u16");
    case RegEncoding::floatInverse:
        return QStringLiteral("floatInverse");
    case RegEncoding::uint32:
        return QStringLiteral("uint32");
    case RegEncoding::int64:
        return QStringLiteral("int64");
    }
    return {};
}

// The kind changes the wording only and never inverts the bit: an actLow coil that is on reads
// "Active".
QString coilStateText(CoilKind kind, bool on) {
    switch (kind) {
    case CoilKind::state: return on ? QStringLiteral("ON") : QStringLiteral("OFF");
    case CoilKind::actLow: return on ? QStringLiteral("Active") : QStringLiteral("Clear");
    case CoilKind::actHigh: return on ? QStringLiteral("Requested") : QStringLiteral("Idle");
    }
    return {};
}

} // namespace keldra
