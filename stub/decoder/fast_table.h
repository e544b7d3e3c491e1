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
// x; the distance is V + 1).  Each symbol's entry is its base entry below
// plus the code's length, counted once in a literal's entry and twice in a
// slot's (its code length and, with its extra bits, the bits it takes).
// Literals and slots alternate unpredictably in canonical order, so the
// entry is made without a branch.
struct LiteralBases {
    uint32_t entry[256 + 16];
    constexpr LiteralBases() : entry() {
        for (unsigned symbol = 0; symbol < 256; ++symbol) entry[symbol] = kLiteral | symbol << 16;
        for (unsigned slot = 0; slot < 16; ++slot) {
            const unsigned extra = slot >= 2 ? slot - 1 : 0;
            const unsigned base = slot >= 2 ? (1u << (slot - 1)) + 1 : slot + 1;
            entry[256 + slot] = base << 16 | extra;
        }
    }
};
inline constexpr LiteralBases kLiteralBases{};

struct LiteralEntries {
    static uint32_t make(unsigned symbol, unsigned length) {
        // 1 for a literal, 0x101 for a slot (symbols 256 to 271).
        return kLiteralBases.entry[symbol] + length * (1 + (symbol & 0x100));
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
// length.  `sorted` holds kSymbols entries: the symbols without a code are
// stored behind the others.  False, sorting nothing, for a set whose codes
// do not fill the code space exactly.
//
// The symbols of the large alphabets are counted and placed as eight ranges
// side by side: within one range a counter waits on its own last update
// whenever a length repeats, which eight ranges in turn do not (eight
// measured some 4% faster than four).  Every symbol
// is placed, the ones without a code in a bucket of their own behind the
// others, so that no branch waits on whether a symbol is used (a sparse
// alphabet, such as the match lengths, mispredicts it often).
template <unsigned kSymbols>
bool canonical_order(const uint8_t* length_of, uint16_t (&count)[kMaxCodeLength + 1], uint16_t* sorted) {
    constexpr unsigned kRanges = kSymbols >= 64 ? 8 : 1;
    constexpr unsigned kRange = (kSymbols + kRanges - 1) / kRanges;
    auto length_at = [length_of](unsigned symbol) {
        const unsigned length = length_of[symbol];
        return length <= kMaxCodeLength ? length : 0;
    };
    uint16_t in_range[kRanges][kMaxCodeLength + 1];
    __builtin_memset(in_range, 0, sizeof in_range);
    for (unsigned i = 0; i < kRange; ++i) {
        for (unsigned r = 0; r < kRanges; ++r) {
            const unsigned symbol = r * kRange + i;
            if (symbol < kSymbols) ++in_range[r][length_at(symbol)];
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
    // The codes of one length go to the highest range's symbols first; the
    // unused symbols (length 0) come last.
    uint16_t next[kRanges][kMaxCodeLength + 1];
    unsigned position = 0;
    for (unsigned length = 1; length <= kMaxCodeLength + 1; ++length) {
        for (unsigned r = kRanges; r-- > 0;) {
            const unsigned bucket = length <= kMaxCodeLength ? length : 0;
            next[r][bucket] = static_cast<uint16_t>(position);
            position += in_range[r][bucket];
        }
    }
    for (unsigned i = kRange; i-- > 0;) {
        for (unsigned r = 0; r < kRanges; ++r) {
            const unsigned symbol = r * kRange + i;
            if (symbol < kSymbols) sorted[next[r][length_at(symbol)]++] = static_cast<uint16_t>(symbol);
        }
    }
    return true;
}

// Table indices are codes with their bits in reverse order: index[c] is the
// kReversedBits low bits of c reversed.
constexpr unsigned kReversedBits = 11;
struct ReversedCodes {
    uint16_t index[1u << kReversedBits];
    constexpr ReversedCodes() : index() {
        for (unsigned c = 0; c < (1u << kReversedBits); ++c) {
            unsigned r = 0;
            for (unsigned bit = 0; bit < kReversedBits; ++bit) r |= (c >> bit & 1) << (kReversedBits - 1 - bit);
            index[c] = static_cast<uint16_t>(r);
        }
    }
};
inline constexpr ReversedCodes kReversedCodes{};

// The `length` (1 to 16) low bits of `code` in reverse order.
inline unsigned reversed(unsigned code, unsigned length) {
    const unsigned r16 = static_cast<unsigned>(kReversedCodes.index[code & 0x7FF]) << 5 |
                         kReversedCodes.index[code >> 11 & 0x1F] >> 6;
    return r16 >> (16 - length);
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
//
// The main table's codes are counted as kReversedBits-bit numbers, first
// bit highest (`wide`: a code of length L shifted up by kReversedBits - L),
// and each is reversed by one lookup.  Adding 1 to a reversed code instead
// makes every code wait on the one before, for a chain of some seven
// operations.
template <typename Entries, unsigned kMainBits, unsigned kSymbols>
bool build(const uint8_t* area, uint16_t lengths, Table<kMainBits, kSymbols>& table) {
    static_assert(kMainBits <= kReversedBits, "a main index is reversed by one lookup");
    // Past the main table the codes are counted in kMainBits + 1 bits, from
    // `wide` shifted left by kMainBits + 1 - kReversedBits; a narrower main
    // table would need a shift the other way.
    static_assert(kMainBits + 1 >= kReversedBits, "the codes past the main table carry on from `wide`");
    uint32_t* const entries = table.entries;
    // The fast loop runs on the host only, where the work area is flat.
    const uint8_t* const length_of = area + lengths;
    uint16_t count[kMaxCodeLength + 1];
    uint16_t sorted[kSymbols];
    if (!canonical_order<kSymbols>(length_of, count, sorted)) return false;

    // A set that fills the code space has a code of at most 16 bits.
    const uint16_t* symbol = sorted;
    unsigned length = 1;
    while (count[length] == 0) ++length;
    unsigned used = 1u << length;
    unsigned wide = 0;
    while (length <= kMainBits) {
        const unsigned step = 1u << (kReversedBits - length);
        for (unsigned n = count[length]; n != 0; --n) {
            entries[kReversedCodes.index[wide]] = Entries::make(*symbol++, length);
            wide += step;
        }
        if (wide == 1u << kReversedBits) {  // no code is longer: the space is full
            for (; used < (1u << kMainBits); used <<= 1) __builtin_memcpy(entries + used, entries, used * 4);
            return true;
        }
        if (++length <= kMainBits) {
            __builtin_memcpy(entries + used, entries, used * 4);
            used <<= 1;
        }
    }

    // `code` is the next code of `length` bits, first bit highest, and
    // `left` the codes of that length still to place.
    unsigned code = wide << (length - kReversedBits);
    unsigned left = count[length];
    while (left == 0) {
        left = count[++length];
        code <<= 1;
    }
    unsigned prefix = ~0u;
    unsigned start = 0;
    for (;;) {
        const unsigned index = reversed(code, length);
        if ((index & ((1u << kMainBits) - 1)) != prefix) {
            // A new subtable, as wide as the deepest code under this main
            // index: the codes still to come fill its space from the
            // shortest on.
            prefix = index & ((1u << kMainBits) - 1);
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
        for (unsigned i = start + (index >> kMainBits); i < used; i += 1u << (length - kMainBits)) entries[i] = entry;
        if (code == (1u << length) - 1) return true;  // the last code: all 1-bits
        ++code;
        for (--left; left == 0; left = count[++length]) code <<= 1;
    }
}

}  // namespace fast_table
