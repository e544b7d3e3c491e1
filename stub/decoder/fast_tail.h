// Symbols read with the fast loop's wide tables through the plain loop's bit
// reader: what the host decodes where the fast loop's input margin has run
// out, near the end of an input portion, so that the plain tables need not
// be built for its blocks at all.
//
// The bit reader takes words exactly when the plain loop's decode_symbol
// would: one before the lookup when fewer than 8 bits are held, and a reload
// where its tree walk would run out of bits, which is after all the bits held
// when the code is longer than they are.  So the ReadCallback is asked at
// the same symbol, and the reader holds the same bits afterwards.
#pragma once

#include <stdint.h>

#include "decoder/bit_input.h"
#include "decoder/fast_table.h"

namespace fast_tail {

// The bits of an entry's code, without a slot's extra bits.  `kSlots`: the
// table is the literal/slot one.
template <bool kSlots>
inline unsigned code_bits(uint32_t entry) {
    if (kSlots && !(entry & fast_table::kLiteral)) return fast_table::code_length(entry);
    return fast_table::entry_bits(entry);
}

// The entry for the code at the start of `bits`, and in `length` the bits of
// that code.  The entry is the code's only when `length` does not pass the
// stream bits actually held: bits behind them are zeros here.
template <bool kSlots, unsigned kMainBits, unsigned kSymbols>
inline uint32_t lookup(const fast_table::Table<kMainBits, kSymbols>& table, uint64_t bits, unsigned& length) {
    const uint32_t entry = table.entries[bits & ((1u << kMainBits) - 1)];
    if (entry & fast_table::kSubtable) {
        const unsigned index = static_cast<unsigned>(bits >> kMainBits) & ((1u << fast_table::code_length(entry)) - 1);
        const uint32_t sub = table.entries[fast_table::entry_value(entry) + index];
        length = kMainBits + code_bits<kSlots>(sub);
        return sub;
    }
    length = code_bits<kSlots>(entry);
    return entry;
}

// Reads one code and returns its entry, with the code's bits removed (a
// slot's extra bits are still to be read).
template <bool kSlots, unsigned kMainBits, unsigned kSymbols>
inline uint32_t read_entry(uint8_t* area, BitReader& reader, const fast_table::Table<kMainBits, kSymbols>& table) {
    if (reader.count < 8) append_word(area, reader);
    uint64_t bits = reader.bits;
    unsigned count = reader.count;
    unsigned length;
    uint32_t entry = lookup<kSlots>(table, bits, length);
    if (length > count) {
        // At least 16 bits come with the reload, as many as the longest code.
        const BitReader more = reload_bits(area);
        bits |= uint64_t{more.bits} << count;
        count += more.count;
        entry = lookup<kSlots>(table, bits, length);
    }
    reader.bits = static_cast<uint32_t>(bits >> length);
    reader.count = static_cast<uint16_t>(count - length);
    return entry;
}

// The number of extra bits behind a slot's code.
inline unsigned extra_bits(uint32_t slot_entry) {
    return fast_table::entry_bits(slot_entry) - fast_table::code_length(slot_entry);
}

}  // namespace fast_tail
