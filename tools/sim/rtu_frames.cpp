#include "rtu_frames.h"

namespace keldra::sim {

std::optional<std::size_t> requestLength(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < 2)
        return std::nullopt;
    switch (bytes[1]) {
    case 0x01: // read coils
    case 0x02: // read discrete inputs
    case 0x03: // read holding registers
    case 0x04: // read input registers
    case 0x05: // write single coil
    case 0x06: // write single register
    case 0x08: // diagnostics
        return 8;
    case 0x07: // read exception status
    case 0x11: // report slave id
        return 4;
    case 0x0F: // write multiple coils
    case 0x10: // write multiple registers: address, quantity, byte count, data
        if (bytes.size() < 7)
            return std::nullopt;
        return 9 + std::size_t{bytes[6]};
    case 0x16: // mask write register
        return 10;
    case 0x17: // read/write multiple registers
        if (bytes.size() < 11)
            return std::nullopt;
        return 13 + std::size_t{bytes[10]};
    default:
        return 0;
    }
}

std::optional<std::size_t> replyLength(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < 2)
        return std::nullopt;
    if (bytes[1] & 0x80)
        return 5; // exception reply
    switch (bytes[1]) {
    case 0x01:
    case 0x02:
    case 0x03:
    case 0x04:
    case 0x11:
    case 0x17: // byte count, data
        if (bytes.size() < 3)
            return std::nullopt;
        return 5 + std::size_t{bytes[2]};
    case 0x05:
    case 0x06:
    case 0x08:
    case 0x0F:
    case 0x10:
        return 8;
    case 0x07:
        return 5;
    case 0x16:
        return 10;
    default:
        return 0;
    }
}

} // namespace keldra::sim
