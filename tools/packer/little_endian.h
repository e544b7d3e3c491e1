// Little-endian fields appended to a byte buffer, as the archive and its
// trailer blocks store them.
#pragma once

#include <cstdint>
#include <vector>

namespace nax {

inline void put16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

inline void put32(std::vector<uint8_t>& out, uint32_t v) {
    put16(out, static_cast<uint16_t>(v));
    put16(out, static_cast<uint16_t>(v >> 16));
}

}  // namespace nax
