// Decoding tables: checking a set of code lengths and building its lookup
// and node array.
//
// The code of a set: the symbols of each length, taken in descending symbol
// order, get consecutive values, and shorter codes get smaller values; a code
// is sent most significant bit first.  Lengths 2, 2, 2, 3, 3 for symbols 0..4
// give symbol 2 = 00, 1 = 01, 0 = 10, 4 = 110, 3 = 111.
#include "decoder/decode_table.h"

using namespace work_area;

namespace {

constexpr uint16_t kMaxCodeLength = 16;
constexpr uint16_t kLookupBits = 8;

uint16_t length_of(const uint8_t* area, uint16_t lengths, uint16_t symbol) {
    const uint8_t length = load8(area, static_cast<uint16_t>(lengths + symbol));
    return length > kMaxCodeLength ? 0 : length;
}

uint16_t count_at(const uint8_t* area, uint16_t length) {
    return load16(area, static_cast<uint16_t>(kLengthCounts + 2 * length));
}
void set_count(uint8_t* area, uint16_t length, uint16_t value) {
    store16(area, static_cast<uint16_t>(kLengthCounts + 2 * length), value);
}

// Counts the symbols of every length and checks that the code fills the code
// space exactly (Kraft sum 1): of the 2^L codes of length L, `left` are still
// free after the shorter lengths took theirs.
bool count_lengths(uint8_t* area, uint16_t symbols, uint16_t lengths) {
    for (uint16_t length = 0; length <= kMaxCodeLength; ++length) set_count(area, length, 0);
    for (uint16_t symbol = 0; symbol < symbols; ++symbol) {
        const uint16_t length = length_of(area, lengths, symbol);
        set_count(area, length, static_cast<uint16_t>(count_at(area, length) + 1));
    }
    int32_t left = 1;
    for (uint16_t length = 1; length <= kMaxCodeLength; ++length) {
        left = 2 * left - count_at(area, length);
        if (left < 0) return false;  // over-full
    }
    return left == 0;  // an empty set leaves 65536, a single code 1
}

// The used symbols in the order the codes are given out: ascending length,
// descending symbol within a length.  A counting sort: each length's run in
// the list starts behind the runs of the shorter lengths.
void order_symbols(uint8_t* area, uint16_t symbols, uint16_t lengths) {
    uint16_t position = 0;
    for (uint16_t length = 1; length <= kMaxCodeLength; ++length) {
        store16(area, static_cast<uint16_t>(kListPositions + 2 * length), position);
        position = static_cast<uint16_t>(position + count_at(area, length));
    }
    for (uint16_t symbol = symbols; symbol-- > 0;) {
        const uint16_t length = length_of(area, lengths, symbol);
        if (length == 0) continue;
        const uint16_t slot = static_cast<uint16_t>(kListPositions + 2 * length);
        const uint16_t at = load16(area, slot);
        store16(area, static_cast<uint16_t>(kSymbolList + 2 * at), symbol);
        store16(area, slot, static_cast<uint16_t>(at + 1));
    }
}

// Builds the node array and the lookup by a depth-first walk over the code
// tree, bit-0 child first.  The walk meets the leaves in ascending code value,
// which is the order of the symbol list, and a node at depth d becomes a leaf
// while leaves of length d are still to be made.  `path` is the stream bits
// to the current node, the first in bit 0; `pairs[d]` is the offset of the
// pair that holds the node at depth d on that path.  Requires a complete set.
void assign_codes(uint8_t* area, uint16_t table) {
    const uint16_t lookup = static_cast<uint16_t>(table - kLookupSize);
    uint16_t pairs[kMaxCodeLength + 1];
    store16(area, table, 2);  // the root's pair
    uint16_t next_pair = 6;
    uint16_t depth = 1;
    uint16_t path = 0;
    uint16_t slot = 2;  // the root's bit-0 child
    uint16_t next_symbol = 0;
    pairs[1] = 2;
    for (;;) {
        const uint16_t leaves_left = count_at(area, depth);
        if (leaves_left == 0) {
            const uint16_t pair = next_pair;
            next_pair = static_cast<uint16_t>(next_pair + 4);
            store16(area, static_cast<uint16_t>(table + slot), pair);
            if (depth == kLookupBits)
                store16(area, static_cast<uint16_t>(lookup + 2 * path), static_cast<uint16_t>(kTreeEntryBase + pair));
            ++depth;
            pairs[depth] = pair;
            slot = pair;
            continue;
        }
        set_count(area, depth, static_cast<uint16_t>(leaves_left - 1));
        const uint16_t symbol = load16(area, static_cast<uint16_t>(kSymbolList + 2 * next_symbol));
        ++next_symbol;
        store16(area, static_cast<uint16_t>(table + slot), static_cast<uint16_t>(-symbol));
        if (depth <= kLookupBits) {
            const uint16_t entry = static_cast<uint16_t>(depth << 11 | symbol);
            for (uint16_t index = path; index < 256; index = static_cast<uint16_t>(index + (1u << depth)))
                store16(area, static_cast<uint16_t>(lookup + 2 * index), entry);
        }
        // Climb past the bit-1 children to the deepest bit-0 child on the
        // path; its sibling is the next node.  At the root the walk is done.
        while (path >> (depth - 1) & 1) {
            path = static_cast<uint16_t>(path & ~(1u << (depth - 1)));
            if (--depth == 0) return;
        }
        path = static_cast<uint16_t>(path | 1u << (depth - 1));
        slot = static_cast<uint16_t>(pairs[depth] + 2);
    }
}

}  // namespace

uint16_t build_table(uint8_t* area, uint16_t symbols, uint16_t lengths, uint16_t table) {
    if (!count_lengths(area, symbols, lengths)) return 1;
    order_symbols(area, symbols, lengths);
    assign_codes(area, table);
    return 0;
}
