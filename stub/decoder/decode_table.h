// Decoding tables: a Huffman code, sent as one length per symbol, turned into
// a lookup of 256 entries for codes of up to 8 bits and a node array for the
// longer ones.
//
// A table with base T (a work-area offset):
//
//   T - 0x200  256 16-bit lookup entries, indexed by the next 8 stream bits
//              (first bit = bit 0 of the index):
//                 L * 2048 + symbol      a code of L <= 8 bits: 15..11 = L,
//                                        10..0 = symbol; at most 0x410F
//                 0xF800 + pair offset   the tree node an 8-bit prefix of a
//                                        longer code reaches
//   T          the node array: slot 0 = 2, the offset of the root's pair; a
//              pair is two 16-bit slots, the children for bit 0 and bit 1.
//              A slot above 0 (as a signed value) is the offset from T of an
//              internal child's pair, a slot of 0 or below is a leaf holding
//              the symbol negated.  Pairs lie at 2, 6, 10, ... in depth-first
//              order, bit-0 subtree first.
#pragma once

#include <stdint.h>

#include "decoder/bit_input.h"

// Lookup entries from this value on lead into the tree.
constexpr uint16_t kFirstTreeEntry = 0x4778;
constexpr uint16_t kTreeEntryBase = 0xF800;

// Builds the table at base `table` from the `symbols` length bytes at
// `lengths` (offsets in the work area; lengths of 17 and above count as 0).
// Returns 0 when built, 1 when the set is rejected: no symbol has a code, or
// the code does not fill the code space exactly (a single code, an
// incomplete or an over-full set).  A rejected set leaves the table as it was.
uint16_t build_table(uint8_t* work_area, uint16_t symbols, uint16_t lengths, uint16_t table);

// Reads one symbol with the table at base `table` and removes exactly its
// code's bits.
inline uint16_t decode_symbol(uint8_t* work_area, BitReader& reader, uint16_t table) {
    if (reader.count < 8) append_word(work_area, reader);
    const uint16_t entry =
        work_area::load16(work_area, static_cast<uint16_t>(table - work_area::kLookupSize + 2 * (reader.bits & 0xFF)));
    if (entry < kFirstTreeEntry) {
        const uint16_t length = static_cast<uint16_t>(entry >> 11);
        reader.bits >>= length;
        reader.count = static_cast<uint16_t>(reader.count - length);
        return static_cast<uint16_t>(entry & 0x7FF);
    }
    reader.bits >>= 8;
    reader.count = static_cast<uint16_t>(reader.count - 8);
    uint16_t pair = static_cast<uint16_t>(entry & 0x7FE);
    for (;;) {
        if (reader.count == 0) reader = reload_bits(work_area);
        const uint16_t bit = static_cast<uint16_t>(reader.bits & 1);
        reader.bits >>= 1;
        reader.count = static_cast<uint16_t>(reader.count - 1);
        const int16_t slot =
            static_cast<int16_t>(work_area::load16(work_area, static_cast<uint16_t>(table + pair + 2 * bit)));
        if (slot <= 0) return static_cast<uint16_t>(-slot);
        pair = static_cast<uint16_t>(slot);
    }
}
