/*
 * Turns raw register words into temperatures, probe states and defrost states without keeping any
 * state. Status codes are sorted out first, then the word is read as signed, scaled and checked
 * against -60 to 110. A word that fails a step gives an empty result.
 */
#include "bus/live_decoding.h"

namespace keldra {
namespace {

bool inLiveRange(double t) { return t >= -60.0 && t <= 110.0; }

} // namespace

bool isStatusCode(int raw) { return raw >= 1001 && raw <= 1007; }

// Two's complement of the low 16 bits: 65486 becomes -50, which is -5.0 at a scale of 0.1.
int signedWord(int raw) {
    raw &= 0xFFFF;
    return raw > 0x7FFF ? raw - 0x10000 : raw;
}

std::optional<double> liveTemp(std::optional<int> raw, double tempScale) {
    // The range check would not catch these: 1003 at a scale of 0.1 is 100.3, which is inside it.
    if (!raw || isStatusCode(*raw))
        return std::nullopt;
    const double t = signedWord(*raw) * tempScale;
    if (!inLiveRange(t))
        return std::nullopt;
    return t;
}

std::optional<double> storedTemp(std::optional<int> raw, double tempScale, bool keldra4410) {
    if (!raw || isStatusCode(*raw))
        return std::nullopt;
    const int value = signedWord(*raw);
    // Here tenths are certain, so raw 50 is 5.0; the general path below would accept it as 50.
    if (keldra4410 && tempScale == 1.0) {
        const double tenths = value * 0.1;
        return inLiveRange(tenths) ? std::optional(tenths) : std::nullopt;
    }
    const double scaled = value * tempScale;
    if (inLiveRange(scaled))
        return scaled;
    // A controller switched to whole degrees may still keep these in tenths.
    if (tempScale == 1.0 && inLiveRange(value * 0.1))
        return value * 0.1;
    return std::nullopt;
}

ProbeReading probeReading(std::optional<int> raw, double tempScale) {
    if (!raw)
        return {};
    switch (*raw) {
    case 1003: return {std::nullopt, QStringLiteral("Disabled")};
    case 1004: return {std::nullopt, QStringLiteral("Remote Off")};
    case 1005: return {std::nullopt, QStringLiteral("Power Off")};
    case 1007: return {std::nullopt, QStringLiteral("Log Reset")};
    // These codes give neither a temperature nor a text.
    case 1001:
    case 1002:
    case 1006: return {};
    default: break;
    }
    const double t = signedWord(*raw) * tempScale;
    if (!inLiveRange(t))
        return {};
    return {t, std::nullopt};
}

bool rcx1800tDefrosting(std::optional<int> state) {
    if (!state)
        return false;
    const int s = *state;
    // Bit 1 overrules the others: 4 (bit 2) counts as defrosting, 6 (bits 1 and 2) does not.
    return !(s & (1 << 1)) && (s & ((1 << 2) | (1 << 3) | (1 << 4)));
}

std::optional<QString> rcx1800tStateName(std::optional<int> state) {
    if (!state)
        return std::nullopt;
    struct Bit {
        int bit;
        const char16_t *name;
    };
    // Several bits may be set, so the order is the priority: 20 (bits 4 and 2) reads "Post Drip
    // On", not "Defrost".
    static constexpr Bit order[] = {{1, u"Quick Freeze"}, {4, u"Post Drip On"}, {3, u"Drip On"},
                                    {2, u"Defrost"},      {5, u"Energy Saving"}, {0, u"Normal"}};
    for (const Bit &b : order) {
        if (*state & (1 << b.bit))
            return QString::fromUtf16(b.name);
    }
    return std::nullopt;
}

} // namespace keldra
