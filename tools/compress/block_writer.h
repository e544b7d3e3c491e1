// One block of a stream: the parse's symbols, the two Huffman codes chosen
// for them, the header that sends those codes, and what all that costs.
#pragma once

#include <cstddef>
#include <cstdint>

#include "compress/bit_writer.h"
#include "compress/stream_format.h"

namespace nax {

// A literal (distance 0, the byte in `length`) or a match.
struct Symbol {
    uint16_t length;
    uint16_t distance;
};

inline Symbol literal_symbol(uint8_t byte) { return Symbol{byte, 0}; }
inline Symbol match_symbol(int length, int distance) {
    return Symbol{static_cast<uint16_t>(length), static_cast<uint16_t>(distance)};
}

// Symbol counts of a block, without its end-of-block mark.
struct BlockStats {
    uint32_t litslot[stream::kLiteralSlotSymbols] = {};
    uint32_t length[stream::kLengthSymbols] = {};

    void add(Symbol s) {
        if (s.distance == 0) {
            ++litslot[s.length];
        } else {
            ++litslot[stream::kSlotBase + stream::distance_slot(s.distance)];
            ++length[s.length - stream::kMinMatch];
        }
    }
    void add(const BlockStats& other);
    void add(const Symbol* symbols, size_t count) {
        for (size_t i = 0; i < count; ++i) add(symbols[i]);
    }
};

// The code lengths a block is written with.  The literal/slot code always
// holds the end-of-block slot, and both codes have at least two symbols,
// because the decoder rejects a code of one.
struct BlockCode {
    uint8_t litslot[stream::kLiteralSlotSymbols];
    uint8_t length[stream::kLengthSymbols];
};

void choose_code(const BlockStats& stats, BlockCode* code);

// Bits of the whole block written with `code`: header, symbols, extra bits,
// end-of-block mark and end-of-stream bit.
uint64_t block_bits(const BlockStats& stats, const BlockCode& code);
// The same with the code choose_code picks.
uint64_t block_bits(const BlockStats& stats);

// Bits of the header alone (both halves).
uint64_t header_bits(const BlockCode& code);

// Writes one block of `count` symbols, its end-of-block mark and its
// end-of-stream bit (1 when `last`).
void write_block(BitWriter& out, const Symbol* symbols, size_t count, bool last);

}  // namespace nax
