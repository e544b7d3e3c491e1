// Positions as the match finders see them.
//
// The compressor sees the input behind the decoder's 256 zero bytes (see
// input_window.h), so that a match may reach into those zeros as the
// decoder allows.  Match finders number those bytes from kPositionBase on:
// a table entry of 0 then lies more than the largest distance behind every
// position and needs no separate "empty" mark.  Positions are 32-bit; the
// hash chains rebase their tables before they would overflow, and the
// binary trees start afresh for every chunk.
#pragma once

#include <cstdint>
#include <cstring>

#include "compress/stream_format.h"

namespace nax {

constexpr uint32_t kPositionBase = stream::kWindowSize;
// Rebase when a position reaches this; moves tables down by kRebaseStep.
constexpr uint32_t kRebaseLimit = 0xC0000000u;
constexpr uint32_t kRebaseStep = 0x80000000u;

inline uint32_t load32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

inline uint32_t hash3(const uint8_t* p, int bits) {
    uint32_t v = static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16;
    return (v * 0x9E3779B1u) >> (32 - bits);
}

inline uint32_t hash4(const uint8_t* p, int bits) { return (load32(p) * 0x9E3779B1u) >> (32 - bits); }

// Length of the common run of a and b, from `start` up to `limit` bytes.
inline int match_length(const uint8_t* a, const uint8_t* b, int start, int limit) {
    int len = start;
    while (len + 8 <= limit) {
        uint64_t x, y;
        std::memcpy(&x, a + len, 8);
        std::memcpy(&y, b + len, 8);
        if (x != y) return len + (__builtin_ctzll(x ^ y) >> 3);
        len += 8;
    }
    while (len < limit && a[len] == b[len]) ++len;
    return len;
}

// Moves stored positions down by `step`; those that would fall below 0 become 0.
inline void rebase_table(uint32_t* table, size_t count, uint32_t step) {
    for (size_t i = 0; i < count; ++i) table[i] = table[i] > step ? table[i] - step : 0;
}

}  // namespace nax
