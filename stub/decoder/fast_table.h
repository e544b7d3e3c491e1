// Wide decoding tables of the host's fast loop, built straight from a block
// half's code lengths: one load decodes a code of up to kMainBits bits, a
// second load through a subtable the longer ones.  A slot's entry also tells
// where its extra bits end and its distance base, a length symbol's entry
// the match length, so a whole match decodes with three loads.
//
// Entry (32 bits):
//   31      a literal (symbol below 256)
//   30..16  the literal byte; a slot's distance for extra bits 0; the match
//           length; or a subtable pointer's first index
//   14      a subtable pointer: its index is the next `bits 13..8` stream
//           bits behind the kMainBits the pointer takes
//   13..8   a slot: its code's length (its extra bits follow it)
//   7..0    the bits the entry takes: the code's length, with a slot's extra
//           bits; a subtable pointer takes kMainBits
// An entry in a subtable counts only the bits behind the main index.
//
// The stream sends a code's first bit first, so an index's bit 0 is the
// code's first bit: the table is indexed by bit-reversed codes.
#pragma once

#include <stdint.h>

namespace fast_table {

constexpr uint32_t kLiteral = 0x80000000u;
constexpr uint32_t kSubtable = 0x4000u;
constexpr unsigned kMaxCodeLength = 16;

inline unsigned entry_bits(uint32_t entry) { return entry & 0xFF; }
inline unsigned entry_value(uint32_t entry) { return entry >> 16 & 0x7FFF; }
inline unsigned code_length(uint32_t entry) { return entry >> 8 & 0x3F; }

// Entries a table can need.  A subtable of 2^k entries holds every code of
// one main index, and those codes form a complete tree of depth k under it,
// so it holds at least k + 1 of them; 2^k / (k + 1) is largest at the
// greatest k, so n codes fill at most n / (k + 1) subtables of 2^k entries
// and one smaller one of at most 2^(k - 1) from the rest.
constexpr unsigned table_size(unsigned main_bits, unsigned symbols) {
    const unsigned k = kMaxCodeLength - main_bits;
    return (1u << main_bits) + symbols / (k + 1) * (1u << k) + (1u << (k - 1));
}

// Literal/slot symbols: a literal's entry holds its byte, a slot's its
// distance base and extra bits (slot s >= 2: V = 2^(s-1) + x, s - 1 bits of
// x; the distance is V + 1).
struct LiteralEntries {
    static uint32_t make(unsigned symbol, unsigned length) {
        if (symbol < 256) return kLiteral | symbol << 16 | length;
        const unsigned slot = symbol - 256;
        const unsigned extra = slot >= 2 ? slot - 1 : 0;
        const unsigned base = slot >= 2 ? (1u << (slot - 1)) + 1 : slot + 1;
        return base << 16 | length << 8 | (length + extra);
    }
};

// Length symbols: m stands for a match of m + 3 bytes.
struct LengthEntries {
    static uint32_t make(unsigned symbol, unsigned length) { return (symbol + 3) << 16 | length; }
};

template <unsigned kMainBits, unsigned kSymbols>
struct Table {
    static constexpr unsigned kMainMask = (1u << kMainBits) - 1;
    uint32_t entries[table_size(kMainBits, kSymbols)];
};

// Counts the `kSymbols` code lengths at `length_of` into count[0..16]
// (lengths above 16 count as 0), and puts the symbols that have a code into
// `sorted` in canonical order: ascending length, descending symbol within a
// length.  False, sorting nothing, for a set whose codes do not fill the
// code space exactly.
//
// The symbols of the large alphabets are counted and placed as four ranges
// side by side: within one range a counter waits on its own last update
// whenever a length repeats, which four ranges in turn do not.  Each range
// counts by the raw byte, so no length needs clamping.
template <unsigned kSymbols>
bool canonical_order(const uint8_t* length_of, uint16_t (&count)[kMaxCodeLength + 1], uint16_t* sorted) {
    constexpr unsigned kRanges = kSymbols >= 64 ? 4 : 1;
    constexpr unsigned kRange = (kSymbols + kRanges - 1) / kRanges;
    uint16_t in_range[kRanges][256];
    __builtin_memset(in_range, 0, sizeof in_range);
    for (unsigned i = 0; i < kRange; ++i) {
        for (unsigned r = 0; r < kRanges; ++r) {
            const unsigned symbol = r * kRange + i;
            if (symbol < kSymbols) ++in_range[r][length_of[symbol]];
        }
    }
    for (unsigned length = 0; length <= kMaxCodeLength; ++length) {
        unsigned n = 0;
        for (unsigned r = 0; r < kRanges; ++r) n += in_range[r][length];
        count[length] = static_cast<uint16_t>(n);
    }
    // Of the 2^L codes of length L, `free_codes` are left by the shorter
    // lengths; an empty set leaves 65536, a single code 1.
    int32_t free_codes = 1;
    for (unsigned length = 1; length <= kMaxCodeLength; ++length) {
        free_codes = 2 * free_codes - count[length];
        if (free_codes < 0) return false;
    }
    if (free_codes != 0) return false;
    // The codes of one length go to the highest range's symbols first.
    uint16_t next[kRanges][kMaxCodeLength + 1];
    unsigned position = 0;
    for (unsigned length = 1; length <= kMaxCodeLength; ++length) {
        for (unsigned r = kRanges; r-- > 0;) {
            next[r][length] = static_cast<uint16_t>(position);
            position += in_range[r][length];
        }
    }
    for (unsigned i = kRange; i-- > 0;) {
        for (unsigned r = 0; r < kRanges; ++r) {
            const unsigned symbol = r * kRange + i;
            if (symbol >= kSymbols) continue;
            const unsigned length = length_of[symbol];
            if (length - 1 < kMaxCodeLength) sorted[next[r][length]++] = static_cast<uint16_t>(symbol);
        }
    }
    return true;
}

// Builds `table` from the `kSymbols` length bytes at `lengths` in the work
// area (lengths above 16 count as 0).  Returns false, building nothing, for
// the sets that build_table rejects: a code that does not fill the code
// space exactly.
//
// Codes are handed out in canonical order (ascending length, descending
// symbol within a length).  The main table is filled from the shortest
// codes on: while the codes have length L, only its first 2^L entries are
// in use, one per code; moving on to length L + 1 copies them into the next
// 2^L.  Longer codes share a main index per subtable.
template <typename Entries, unsigned kMainBits, unsigned kSymbols>
bool build(const uint8_t* area, uint16_t lengths, Table<kMainBits, kSymbols>& table) {
    uint32_t* const entries = table.entries;
    // The fast loop runs on the host only, where the work area is flat.
    const uint8_t* const length_of = area + lengths;
    uint16_t count[kMaxCodeLength + 1];
    uint16_t sorted[kSymbols];
    if (!canonical_order<kSymbols>(length_of, count, sorted)) return false;

    // `code` is the current code bit-reversed, `left` the codes of the
    // current length still to place.
    const uint16_t* symbol = sorted;
    unsigned length = 1;
    while (length <= kMaxCodeLength && count[length] == 0) ++length;
    unsigned left = count[length];
    unsigned code = 0;
    unsigned used = 1u << length;
    // The next code in canonical order: add 1 to the code, which in the
    // reversed form clears the top run of 1-bits and sets the 0 below it.
    auto advance = [&](unsigned all_ones) {
        const unsigned bit = 1u << (31 - __builtin_clz(code ^ all_ones));
        code = (code & (bit - 1)) | bit;
    };
    while (length <= kMainBits) {
        entries[code] = Entries::make(*symbol++, length);
        if (code == used - 1) {  // the last code: all 1-bits
            for (; used < (1u << kMainBits); used <<= 1) __builtin_memcpy(entries + used, entries, used * 4);
            return true;
        }
        advance(used - 1);
        if (--left != 0) continue;
        do {
            ++length;
            if (length <= kMainBits) {
                __builtin_memcpy(entries + used, entries, used * 4);
                used <<= 1;
            }
            left = count[length];
        } while (left == 0);
    }

    unsigned prefix = ~0u;
    unsigned start = 0;
    for (;;) {
        if ((code & ((1u << kMainBits) - 1)) != prefix) {
            // A new subtable, as wide as the deepest code under this main
            // index: the codes still to come fill its space from the
            // shortest on.
            prefix = code & ((1u << kMainBits) - 1);
            start = used;
            unsigned bits = length - kMainBits;
            unsigned space = left;
            while (space < (1u << bits)) {
                ++bits;
                space = (space << 1) + count[kMainBits + bits];
            }
            used = start + (1u << bits);
            entries[prefix] = start << 16 | kSubtable | bits << 8 | kMainBits;
        }
        const uint32_t entry = Entries::make(*symbol++, length - kMainBits);
        for (unsigned i = start + (code >> kMainBits); i < used; i += 1u << (length - kMainBits)) entries[i] = entry;
        const unsigned all_ones = (1u << length) - 1;
        if (code == all_ones) return true;
        advance(all_ones);
        for (--left; left == 0; left = count[++length]) {
        }
    }
}

}  // namespace fast_table
