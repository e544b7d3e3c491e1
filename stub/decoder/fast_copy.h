// The fast loop's match copy: whole 8-byte chunks, written on past the
// match's end, and the bytes written past it put back afterwards.
//
// Why chunks give the bytes a byte-by-byte copy gives, for a match of
// `length` bytes written at `to` from `source`:
//   source behind by d >= 8: chunk k reads bytes before to + 8k, which
//     chunks 0 .. k-1 have already made final.
//   source ahead (it wrapped round the window; it is never level with the
//     match): chunk k reads from to + 8k + 1 on, which no chunk has written
//     yet, so it reads the old bytes, as a byte-by-byte copy does when the
//     bytes it reads lie ahead of the ones it writes.
//   source behind by d < 8: the match repeats its first d bytes; one chunk
//     of that pattern is stored at every multiple of d up to the end.
// Chunks reach up to 16 bytes past the match.  Those bytes may be
// the window's oldest, still to be copied from, so they are read first and
// stored again last; every chunk read comes before that store.
#pragma once

#include <stdint.h>

#include "decoder/work_area.h"

namespace fast_copy {

inline uint64_t load64(const uint8_t* p) {
    uint64_t v;
    __builtin_memcpy(&v, p, 8);
    return v;
}
inline void store64(uint8_t* p, uint64_t v) { __builtin_memcpy(p, &v, 8); }
// Copies 16 bytes, all of them loaded before any is stored.
inline void copy16(uint8_t* to, const uint8_t* from) {
    uint8_t chunk[16];
    __builtin_memcpy(chunk, from, 16);
    __builtin_memcpy(to, chunk, 16);
}

// The pattern of a distance below 8 is its first d bytes times kRepeat[d]
// (copies of d bytes side by side), stored every kStep[d] bytes: the
// largest multiple of d up to 8.
constexpr uint64_t kRepeat[8] = {0,
                                 0x0101010101010101u,
                                 0x0001000100010001u,
                                 0x0001000001000001u,
                                 0x0000000100000001u,
                                 0x0000010000000001u,
                                 0x0001000000000001u,
                                 0x0100000000000001u};
constexpr uint8_t kStep[8] = {0, 8, 8, 6, 8, 5, 6, 7};

// Copies a match of `length` (3 to 256) bytes from `distance` (1 to 32767)
// back and returns the new output position.  `to` is P in the work area;
// as P stays below kOutputArea + kOutputAreaSize, every chunk stays inside
// the output area and the kCopyOverrun bytes behind it.
inline uint8_t* copy_match(uint8_t* area, uint8_t* to, unsigned distance, unsigned length) {
    const unsigned position = static_cast<unsigned>(to - area);
    // Before P - distance reaches 0 the window wraps: the byte k back from
    // P is at P - k + 0x8000.
    const unsigned from = position - distance + (position < distance ? work_area::kWindowSize : 0);
    const uint8_t* const source = area + from;
    uint8_t* const end = to + length;
    const uint64_t behind0 = load64(end);
    const uint64_t behind1 = load64(end + 8);
    if (distance >= 16) {
        // 16 bytes a chunk, each read whole before it is stored.
        unsigned i = 0;
        do {
            copy16(to + i, source + i);
            i += 16;
        } while (i < length);
    } else if (distance >= 8) {
        store64(to, load64(source));
        store64(to + 8, load64(source + 8));
        for (unsigned i = 16; i < length; i += 8) store64(to + i, load64(source + i));
    } else {
        const uint64_t first = load64(source) & ((uint64_t{1} << (8 * distance)) - 1);
        const uint64_t pattern = first * kRepeat[distance];
        const unsigned step = kStep[distance];
        for (unsigned i = 0; i < length; i += step) store64(to + i, pattern);
    }
    store64(end, behind0);
    store64(end + 8, behind1);
    return end;
}

}  // namespace fast_copy
