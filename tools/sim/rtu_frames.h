#pragma once
// Where one RTU frame ends in a stream of bytes, from its function code alone. The relay needs
// this to hand libmodbus whole requests and to treat each reply as a unit that a fault can hit;
// it checks nothing else (libmodbus does).

#include <cstdint>
#include <optional>
#include <span>

namespace keldra::sim {

// The frame length in bytes (CRC included); nothing while more bytes are needed to tell; 0 for
// function codes whose length is not known, which end at the next silence on the line.
std::optional<std::size_t> requestLength(std::span<const std::uint8_t> bytes);
std::optional<std::size_t> replyLength(std::span<const std::uint8_t> bytes);

} // namespace keldra::sim
