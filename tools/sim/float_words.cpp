/*
 * Splits a number's bit pattern into 16-bit registers by shifts alone, so the host's own byte
 * order plays no part.
 */
#include "float_words.h"

#include <bit>
#include <cstdint>

namespace keldra::sim {
namespace {

quint16 word(std::uint32_t high, std::uint32_t low) { return static_cast<quint16>((high << 8) | low); }

} // namespace

std::array<quint16, 2> floatWords(float value, FloatOrder order) {
    const auto bits = std::bit_cast<std::uint32_t>(value);
    // b0 is the most significant byte of the big-endian number.
    const std::uint32_t b0 = bits >> 24, b1 = (bits >> 16) & 0xFF, b2 = (bits >> 8) & 0xFF, b3 = bits & 0xFF;
    // 1.0f is 0x3F800000: bigEndian gives 3F80 0000, wordSwapped 0000 3F80, byteSwapped 803F 0000
    // and reversed 0000 803F.
    switch (order) {
    case FloatOrder::bigEndian:
        return {word(b0, b1), word(b2, b3)};
    case FloatOrder::wordSwapped:
        return {word(b2, b3), word(b0, b1)};
    case FloatOrder::byteSwapped:
        return {word(b1, b0), word(b3, b2)};
    case FloatOrder::reversed:
        return {word(b3, b2), word(b1, b0)};
    }
    return {0, 0};
}

std::array<quint16, 4> int64Words(qint64 value) {
    const auto bits = static_cast<std::uint64_t>(value);
    // Each cast keeps the low 16 bits of its shift: -2 becomes FFFF FFFF FFFF FFFE.
    return {static_cast<quint16>(bits >> 48), static_cast<quint16>(bits >> 32), static_cast<quint16>(bits >> 16),
            static_cast<quint16>(bits)};
}

} // namespace keldra::sim
