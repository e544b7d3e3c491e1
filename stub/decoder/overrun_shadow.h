// What the fast loop's match copies write over.
//
// The window shares the work area with the output: the bytes ahead of P are
// the oldest history (the byte k back from P may be at P - k + 0x8000), and a
// copy's overrun writes over up to fast_copy::kOverrun of them.  Only [P,
// P + kOverrun) can hold overrun bytes: a literal or match writes its own
// bytes over the part of that range it passes, and its overrun lies behind
// its own end.  Those bytes are history only at distances above
// kNearDistance, which a match hardly ever has, so instead of putting the
// overrun bytes back after every copy the loop keeps a copy of the bytes
// ahead of P from before any overrun (the shadow) and puts them back where
// they matter:
//   - before a match whose distance is above kNearDistance;
//   - when the loop stops, so that the frame and the plain loop see the
//     window as the plain loop would leave it;
//   - before the shadow is taken again further on.
// The loop takes the shadow again before P + kOverrun can pass its end.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "decoder/fast_copy.h"
#include "decoder/work_area.h"

namespace overrun_shadow {

// The farthest distance whose bytes never lie in [P, P + kOverrun).
constexpr unsigned kNearDistance = work_area::kWindowSize - fast_copy::kOverrun;
// Bytes covered.  Every take costs a copy of them; the loop takes one per
// kSize - kOverrun - 256 bytes of output, and a smaller one, kStartSize, each
// time it starts (once per block, flush and input portion, where it often
// stops again soon): 1 to 4% faster than starting with kSize at -1 and -9.
constexpr unsigned kSize = 4096;
constexpr unsigned kStartSize = 1024;
static_assert(kStartSize > fast_copy::kOverrun + work_area::kLongestMatch && kStartSize <= kSize,
              "a take leaves room for one match and its overrun");

struct Shadow {
    const uint8_t* start;
    const uint8_t* end;
    uint8_t bytes[kSize];

    // Takes `size` (at most kSize) bytes from `at` on, which must hold no
    // overrun bytes, or fewer where the bytes a copy can reach end (P never
    // gets that far, so put_back never asks for the bytes not taken).
    void take(const uint8_t* area, const uint8_t* at, size_t size = kSize) {
        const uint8_t* const reach = area + work_area::kOutputArea + work_area::kOutputAreaSize + fast_copy::kOverrun;
        start = at;
        end = at + size;
        const size_t reachable = static_cast<size_t>(reach - at);
        __builtin_memcpy(bytes, at, reachable < size ? reachable : size);
    }
    // Puts back the bytes of [at, at + kOverrun), which must lie in those
    // taken.
    void put_back(uint8_t* at) const { __builtin_memcpy(at, bytes + (at - start), fast_copy::kOverrun); }
    // P must stay below this for put_back to find its bytes after one more
    // match.
    const uint8_t* end_for_match() const { return end - fast_copy::kOverrun - work_area::kLongestMatch; }
};

}  // namespace overrun_shadow
