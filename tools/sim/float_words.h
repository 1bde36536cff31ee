#pragma once
// Register words of the meter's 32-bit floats and 64-bit counters, as the meter sends them.

#include "catalogue/register_metadata.h"

#include <array>

namespace keldra::sim {

// The two words, first register first, of an IEEE-754 single in the given byte order.
std::array<quint16, 2> floatWords(float value, FloatOrder order);
// Four words, most significant first, two's complement.
std::array<quint16, 4> int64Words(qint64 value);

} // namespace keldra::sim
