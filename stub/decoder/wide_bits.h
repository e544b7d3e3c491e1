// The host's wide bit input: the plain BitReader's bits in a 64-bit
// register, topped up with whole bytes straight from the input buffer while
// at least kMargin bytes are buffered, and handed back to the BitReader
// when the reading stops.
//
// Input is taken byte by byte; on the way out the bits held are cut back to
// whole 16-bit words, at most 32 bits, as the plain reader holds them: the
// plain reader takes words only when it needs bits, so a reader holding a
// word more or less than it would asks the ReadCallback at the same symbol.
#pragma once

#include <stdint.h>

#include "decoder/bit_input.h"
#include "decoder/fast_copy.h"
#include "decoder/work_area.h"

namespace wide_bits {

// Bytes that must be buffered for a top-up.
constexpr int kMargin = 8;
// Bits held after a top-up, at least.
constexpr unsigned kTopUpBits = 56;

struct Input {
    const uint8_t* in;
    // Top-ups are made while `in` is below this.
    const uint8_t* limit;
    uint64_t bits;
    unsigned count;
};

// The reader's bits and the buffered input, ready for top-ups.
inline Input take_over(uint8_t* area, const BitReader& reader) {
    using namespace work_area;
    return Input{area + load16(area, kInputPosition), area + load16(area, kInputEnd) - kMargin, reader.bits,
                 reader.count};
}

// Adds whole bytes until at least kTopUpBits are held.  After it all 64 bits
// of the register are stream bits.
inline void top_up(const uint8_t*& in, uint64_t& bits, unsigned& count) {
    bits |= fast_copy::load64(in) << count;
    in += (63 - count) >> 3;
    count |= kTopUpBits;
}

// Cuts the bits held back to whole words (positions in the buffer are even,
// as it starts at an even offset), at most 32 bits, clears the bits above
// the count, and gives them and the input position back.  A byte short of a
// word is still buffered: a top-up takes at most 7 of the kMargin bytes.
inline void hand_back(uint8_t* area, const uint8_t* in, uint64_t bits, unsigned count, BitReader& reader) {
    bits &= (uint64_t{1} << count) - 1;
    if ((in - area) & 1) {
        if (count >= 8) {
            count -= 8;
            --in;
        } else {
            bits |= uint64_t{*in} << count;
            count += 8;
            ++in;
        }
    }
    while (count > 32) {
        count -= 16;
        in -= 2;
    }
    reader.bits = static_cast<uint32_t>(bits & ((uint64_t{1} << count) - 1));
    reader.count = static_cast<uint16_t>(count);
    work_area::store16(area, work_area::kInputPosition, static_cast<uint16_t>(in - area));
}

}  // namespace wide_bits
