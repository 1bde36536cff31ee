/*
 * Converts between raw register words and numbers, and supplies the comparison and checksum that
 * go with them. The functions share no state and need no call order; scale, float order and
 * readout style come in as arguments. Both temperature readers reject the status codes on the raw
 * word, then apply signed16 and a range test, and an empty optional means there is no reading.
 */
#include "soak_decode.h"

#include <bit>
#include <cmath>
#include <cstdint>

namespace keldra::soak {

int signed16(int word) {
    word &= 0xFFFF;
    return word >= 0x8000 ? word - 0x10000 : word;
}

double floatFromWords(quint16 w0, quint16 w1, FloatOrder order) {
    const std::uint32_t h0 = w0 >> 8, l0 = w0 & 0xFF, h1 = w1 >> 8, l1 = w1 & 0xFF;
    std::uint32_t bytes[4] = {};
    switch (order) {
    case FloatOrder::bigEndian:
        bytes[0] = h0, bytes[1] = l0, bytes[2] = h1, bytes[3] = l1;
        break;
    case FloatOrder::wordSwapped:
        bytes[0] = h1, bytes[1] = l1, bytes[2] = h0, bytes[3] = l0;
        break;
    case FloatOrder::byteSwapped:
        bytes[0] = l0, bytes[1] = h0, bytes[2] = l1, bytes[3] = h1;
        break;
    case FloatOrder::reversed:
        bytes[0] = l1, bytes[1] = h1, bytes[2] = l0, bytes[3] = h0;
        break;
    }
    // Whatever the order, bytes[0] now holds the sign end: 1.0 sent reversed as 0x0000, 0x803F
    // gives 3F 80 00 00.
    const std::uint32_t bits = bytes[0] << 24 | bytes[1] << 16 | bytes[2] << 8 | bytes[3];
    return double(std::bit_cast<float>(bits));
}

QList<quint16> wordsOfFloat(float value, FloatOrder order) {
    const auto bits = std::bit_cast<std::uint32_t>(value);
    const quint16 high = quint16(bits >> 16), low = quint16(bits);
    const auto swap = [](quint16 w) { return quint16((w << 8) | (w >> 8)); };
    switch (order) {
    case FloatOrder::bigEndian:
        return {high, low};
    case FloatOrder::wordSwapped:
        return {low, high};
    case FloatOrder::byteSwapped:
        return {swap(high), swap(low)};
    case FloatOrder::reversed:
        return {swap(low), swap(high)};
    }
    return {};
}

qint64 uint32FromWords(quint16 w0, quint16 w1) { return qint64(w0) << 16 | qint64(w1); }

qint64 int64FromWords(const QList<quint16> &words) {
    std::uint64_t bits = 0;
    // An empty list yields 0, and beyond four words the earliest are shifted out.
    for (const quint16 w : words)
        bits = bits << 16 | w;
    return std::int64_t(bits);
}

std::optional<double> liveTempOf(int raw, double scale) {
    if (raw >= 1001 && raw <= 1007)
        return std::nullopt;
    // 65336 at scale 0.1 is -200 counts, so -20.0.
    const double t = signed16(raw) * scale;
    if (t < -60 || t > 110)
        return std::nullopt;
    return t;
}

std::optional<double> storedTempOf(int raw, double scale, bool tenthsReadouts) {
    if (raw >= 1001 && raw <= 1007)
        return std::nullopt;
    const auto within = [](double t) { return t >= -60 && t <= 110; };
    const int s = signed16(raw);
    if (tenthsReadouts && scale == 1.0) {
        if (within(s * 0.1))
            return s * 0.1;
        return std::nullopt;
    }
    if (within(s * scale))
        return s * scale;
    // Reached only when whole degrees are out of range: 215 at scale 1.0 becomes 21.5, while 55
    // has already returned as 55.
    if (scale == 1.0 && within(s * 0.1))
        return s * 0.1;
    return std::nullopt;
}

double stepOf(ScaleRule rule, double scale) {
    switch (rule) {
    case ScaleRule::temp:
        return scale;
    case ScaleRule::fixed01:
        return 0.1;
    case ScaleRule::fixed10:
        return 1.0;
    }
    return 1.0;
}

bool sameValue(double a, double b) {
    if (std::isnan(a) || std::isnan(b))
        return std::isnan(a) && std::isnan(b);
    // An infinite a would make the tolerance below infinite and match a finite b, and equal
    // infinities subtract to NaN.
    if (std::isinf(a) || std::isinf(b))
        return a == b;
    return std::fabs(a - b) <= 1e-9 * std::max(1.0, std::fabs(a));
}

quint16 crc16(const QByteArray &bytes) {
    quint16 crc = 0xFFFF;
    for (const char c : bytes) {
        // The cast stops a signed char from spreading its sign bit into the high byte of crc.
        crc ^= quint8(c);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? quint16((crc >> 1) ^ 0xA001) : quint16(crc >> 1);
    }
    return crc;
}

} // namespace keldra::soak
