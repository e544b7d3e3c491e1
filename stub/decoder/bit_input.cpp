// Bit input: buffer refills and the rare paths of the accumulator.
#include "decoder/bit_input.h"

#include "decoder/decoder_io.h"

using namespace work_area;

void reset_bit_input(uint8_t* area) {
    store16(area, kInputPosition, kInputBuffer);
    store16(area, kInputEnd, kInputBuffer);
    store_bit_reader(area, BitReader{0, 0});
    store8(area, kEndOfInput, 0);
    store8(area, kInputOverrun, 0);
}

void fill_input_buffer(uint8_t* area) {
    if (load8(area, kEndOfInput) != 0) return;
    int16_t count = decoder_read(area, kInputBuffer, kInputBufferSize);
    if (count <= 0) {
        count = 0;
        store8(area, kEndOfInput, 1);
    } else if (count > int16_t{kInputBufferSize}) {
        // A callback that claims more than it was given room for still
        // gets only the buffer read back.
        count = int16_t{kInputBufferSize};
    }
    store16(area, kInputPosition, kInputBuffer);
    store16(area, kInputEnd, static_cast<uint16_t>(kInputBuffer + count));
}

// Makes sure at least one byte is buffered; false when the input has ended.
static bool input_available(uint8_t* area) {
    if (load16(area, kInputPosition) < load16(area, kInputEnd)) return true;
    fill_input_buffer(area);
    return load16(area, kInputPosition) < load16(area, kInputEnd);
}

// Past the end of the input the stream reads as zeros, and the overrun flag
// tells the symbol loop to stop at its next test.
static uint16_t zero_word(uint8_t* area) {
    store8(area, kInputOverrun, 1);
    return 0;
}

uint16_t next_input_word(uint8_t* area) {
    if (!input_available(area)) return zero_word(area);
    const uint16_t position = load16(area, kInputPosition);
    store16(area, kInputPosition, static_cast<uint16_t>(position + 2));
    return load16(area, position);
}

BitReader reload_bits(uint8_t* area) {
    if (!input_available(area)) return BitReader{zero_word(area), 16};
    const uint16_t position = load16(area, kInputPosition);
    if (static_cast<uint16_t>(position + 4) < load16(area, kInputEnd)) {
        store16(area, kInputPosition, static_cast<uint16_t>(position + 4));
        return BitReader{load32(area, position), 32};
    }
    store16(area, kInputPosition, static_cast<uint16_t>(position + 2));
    return BitReader{load16(area, position), 16};
}
