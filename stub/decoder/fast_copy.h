// The fast loop's match copy: whole chunks, the first 32 or 48 bytes of them
// unconditionally, written on past the match's end.  The bytes written past
// it are left as they are; overrun_shadow.h keeps what they held.
//
// Why chunks give the bytes a byte-by-byte copy gives, for a match of
// `length` bytes written at `to` from `source`:
//   source behind by d >= 16 (d >= 8 for 8-byte chunks): chunk k reads
//     bytes before to + 16k, which chunks 0 .. k-1 have already made final.
//   source ahead (it wrapped round the window; it is never level with the
//     match): chunk k reads from to + 16k + 1 on, which no chunk has written
//     yet, so it reads the old bytes, as a byte-by-byte copy does when the
//     bytes it reads lie ahead of the ones it writes.  They must be the old
//     bytes indeed: a source that starts less than kOverrun bytes ahead may
//     reach bytes an earlier copy overran, which the caller puts back first.
//   source behind by d < 8: the match repeats its first d bytes; one chunk
//     of that pattern is stored at every multiple of d up to the end.
// Every chunk is read whole before it is stored.
#pragma once

#include <stdint.h>

#include "decoder/work_area.h"

namespace fast_copy {

// Bytes a copy may write past the match's end, at most (45 for a match of
// 3 bytes at distance 16 or more).
constexpr unsigned kOverrun = 48;
static_assert(kOverrun <= work_area::kCopyOverrun, "the work area has room for the overrun");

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

// The position of the match's source: before P - distance reaches 0 the
// window wraps, and the byte k back from P is at P - k + 0x8000.  Worked out
// on addresses, which the compiler makes a conditional move.
inline const uint8_t* match_source(uint8_t* area, uint8_t* to, unsigned distance) {
    const uintptr_t from = reinterpret_cast<uintptr_t>(to) - distance;
    const uintptr_t wrapped = from + work_area::kWindowSize;
    return reinterpret_cast<const uint8_t*>(from < reinterpret_cast<uintptr_t>(area) ? wrapped : from);
}

// Copies a match of `length` (3 to 256) bytes from `distance` (1 to 32767)
// back and returns the new output position; the kOverrun bytes behind it may
// have been written over.  Most matches are shorter than 32 bytes, so the
// first 48 (32 for distances below 16) are copied without a test: 48
// measured 3% faster than 32 on text and binaries, 64 no faster again.
// `to` is P in the work area; as P
// stays below kOutputArea + kOutputAreaSize, every chunk stays inside the
// output area and the kCopyOverrun bytes behind it.
inline uint8_t* copy_match(uint8_t* area, uint8_t* to, unsigned distance, unsigned length) {
    const uint8_t* const source = match_source(area, to, distance);
    if (distance >= 16) {
        copy16(to, source);
        copy16(to + 16, source + 16);
        copy16(to + 32, source + 32);
        for (unsigned i = 48; i < length; i += 16) copy16(to + i, source + i);
    } else if (distance >= 8) {
        store64(to, load64(source));
        store64(to + 8, load64(source + 8));
        store64(to + 16, load64(source + 16));
        store64(to + 24, load64(source + 24));
        for (unsigned i = 32; i < length; i += 8) store64(to + i, load64(source + i));
    } else {
        const uint64_t first = load64(source) & ((uint64_t{1} << (8 * distance)) - 1);
        const uint64_t pattern = first * kRepeat[distance];
        const unsigned step = kStep[distance];
        // Four steps of at least 5 bytes cover 20 and end before 32.
        store64(to, pattern);
        store64(to + step, pattern);
        store64(to + 2 * step, pattern);
        store64(to + 3 * step, pattern);
        for (unsigned i = 4 * step; i < length; i += step) store64(to + i, pattern);
    }
    return to + length;
}

}  // namespace fast_copy
