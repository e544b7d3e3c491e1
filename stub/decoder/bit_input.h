// Bit input: the compressed stream as a sequence of bits, least significant
// bit of each byte first, taken from the input buffer in the work area and
// refilled through the ReadCallback.
//
// The accumulator and its bit count travel as a BitReader value: the symbol
// loop keeps one in registers, and the block header loads it from its home in
// the work area and stores it back there.  Input position and end stay in the
// work area; they change only once per 16 bits.
#pragma once

#include <stdint.h>

#include "decoder/work_area.h"

struct BitReader {
    // The low `count` bits are the next bits of the stream, the next one in
    // bit 0; the bits above them are always 0.
    uint32_t bits;
    uint16_t count;  // 0 to 32
};

// Sets up an empty bit input for a new stream: nothing buffered, no bits held,
// the ReadCallback not yet called.
void reset_bit_input(uint8_t* work_area);

// Asks the ReadCallback for the next portion of input, unless it has
// already reported the end.
void fill_input_buffer(uint8_t* work_area);

// The next 16-bit input word, refilling the buffer when it is used up.  Past
// the end of the input it returns 0 and sets the overrun flag.
uint16_t next_input_word(uint8_t* work_area);

// The accumulator that refills an empty one in the middle of a tree walk:
// 32 bits when at least 5 bytes are buffered, else 16.
BitReader reload_bits(uint8_t* work_area);

// True once the stream has asked for bits behind the end of its input.
inline bool input_overrun(const uint8_t* work_area) {
    return work_area::load8(work_area, work_area::kInputOverrun) != 0;
}

// Puts the next 16-bit word above the bits held.  Requires count <= 16.
inline void append_word(uint8_t* work_area, BitReader& reader) {
    uint16_t position = work_area::load16(work_area, work_area::kInputPosition);
    uint16_t word;
    if (position < work_area::load16(work_area, work_area::kInputEnd)) {
        word = work_area::load16(work_area, position);
        work_area::store16(work_area, work_area::kInputPosition, static_cast<uint16_t>(position + 2));
    } else {
        word = next_input_word(work_area);
    }
    reader.bits |= uint32_t{word} << reader.count;
    reader.count = static_cast<uint16_t>(reader.count + 16);
}

// Removes and returns the next `width` bits (1 to 16), the first as bit 0.
inline uint16_t read_bits(uint8_t* work_area, BitReader& reader, uint16_t width) {
    if (width > reader.count) append_word(work_area, reader);
    const uint16_t value = static_cast<uint16_t>(reader.bits & ((uint32_t{1} << width) - 1));
    reader.bits >>= width;
    reader.count = static_cast<uint16_t>(reader.count - width);
    return value;
}

inline BitReader load_bit_reader(const uint8_t* work_area) {
    return BitReader{work_area::load32(work_area, work_area::kAccumulator),
                     work_area::load16(work_area, work_area::kBitCount)};
}

inline void store_bit_reader(uint8_t* work_area, const BitReader& reader) {
    work_area::store32(work_area, work_area::kAccumulator, reader.bits);
    work_area::store16(work_area, work_area::kBitCount, reader.count);
}
