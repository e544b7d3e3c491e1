// The fast symbol loop of the host build: the same symbols, tests and
// flushes as the plain loop, with the bit input in a 64-bit register while
// enough input is buffered, and the wide tables of fast_table.h.
//
// Margins, checked before every symbol:
//   input   8 bytes buffered.  A top-up loads 8 bytes and leaves at least
//           56 bits held, more than a match takes (a 16-bit slot code, 14
//           extra bits, a 16-bit length code: 46) and than four literals of
//           main-table codes (44), so one top-up comes before every match
//           or run of up to four literals.  After a top-up all 64 bits of the
//           register are stream bits, so the next entry can be looked up
//           before the bits of the current symbol are all counted: at least
//           18 stream bits are left after a match or four literals, more
//           than the 11 of a main index.
//   output  none needed: the loop stops at the first flush test that finds P
//           at or above the threshold, as the plain loop would flush there,
//           and P never gets further than the plain loop lets it.
//   shadow  P below shadow_end, which leaves room for one match and its
//           overrun inside the bytes the shadow holds (overrun_shadow.h);
//           past it the shadow is taken again.
// The input is read through wide_bits.h.
#pragma once

#include <stdint.h>

#include "decoder/bit_input.h"
#include "decoder/fast_copy.h"
#include "decoder/fast_table.h"
#include "decoder/overrun_shadow.h"
#include "decoder/wide_bits.h"
#include "decoder/work_area.h"

namespace fast_loop {

enum class End : uint8_t {
    test,          // at a flush test with P at or above the threshold
    end_of_block,  // the end-of-block mark was read
    margin,        // less than 8 bytes buffered: `run` symbols of the run remain
};

// Index bits of the main tables: codes of up to 11 bits cover nearly all
// literal codes of binary data.  The length table is filled anew for every
// block and its longer codes are for rare lengths, so 10 bits measured about
// 1% faster than 11 on binaries and text.
constexpr unsigned kLiteralBits = 11;
constexpr unsigned kLengthBits = 10;
// The distance V + 1 of slot 15 with extra bits 0x3FFF, the end-of-block
// mark; every real distance is smaller.
constexpr unsigned kEndOfBlockDistance = 0x8000;

struct Tables {
    fast_table::Table<kLiteralBits, work_area::kLiteralSymbols> literal;
    fast_table::Table<kLengthBits, work_area::kLengthSymbols> length;
};

// Builds the literal/slot table from the code lengths a block header's first
// half left at kCodeLengths, and the length table from the second half's;
// false for a set that build_table would reject.
inline bool build_literal_table(const uint8_t* area, Tables& tables) {
    return fast_table::build<fast_table::LiteralEntries>(area, work_area::kCodeLengths, tables.literal);
}
inline bool build_length_table(const uint8_t* area, Tables& tables) {
    return fast_table::build<fast_table::LengthEntries>(area, work_area::kCodeLengths, tables.length);
}

// The masks of the low n bits, n < 32: a slot's code and extra bits are at
// most 30 bits.
struct LowBits {
    uint32_t mask[32];
    constexpr LowBits() : mask() {
        for (unsigned n = 0; n < 32; ++n) mask[n] = (1u << n) - 1;
    }
};
inline constexpr LowBits kLowBits{};

// P below this: the symbols of one top-up (a match of at most 256 bytes, or
// up to four literals) end below the threshold, so no flush test among them
// can flush.
constexpr uint16_t kFreeEnd = work_area::kFlushThreshold - work_area::kLongestMatch;

// Flush tests come after every match, after the first literal behind a test
// and after every 16 literals behind that.  Only a test that finds P at or
// above the threshold does anything, so among the literals behind a test the
// loop looks only for the first test point that can flush: `first` is the
// next test point, the return value the first of first, first + 16, ... that
// is at or above the threshold.
inline uint16_t flushing_test_point(uint16_t first) {
    if (first >= work_area::kFlushThreshold) return first;
    return static_cast<uint16_t>(first + ((work_area::kFlushThreshold - first + 15) & ~15u));
}

// Decodes symbols until a flush test finds P at or above the threshold, the
// block ends, or the input margin runs out.  `run` is the number of symbols
// before the next flush test and `next_run` the run that follows a test that
// flushes nothing, as in the plain loop; both are kept up to date.
inline End symbols(uint8_t* area, const Tables& tables, BitReader& reader, uint16_t& out_position, uint16_t& run,
                   uint16_t& next_run) {
    using namespace work_area;
    // The length table is reached through `tables` rather than a pointer
    // of its own, which leaves the loop one more register.
    const uint32_t* const literals = tables.literal.entries;
    constexpr unsigned kLiteralMask = (1u << kLiteralBits) - 1;
    constexpr unsigned kLengthMask = (1u << kLengthBits) - 1;

    const wide_bits::Input input = wide_bits::take_over(area, reader);
    const uint8_t* in = input.in;
    // Top-ups are made while `in` is below this.
    const uint8_t* const in_limit = input.limit;
    uint64_t bits = input.bits;
    unsigned count = input.count;
    uint8_t* out = area + out_position;
    // The next flush test point: test points follow it every 16 literals.
    uint8_t* next_test = out + run;
    // The first of them at or above the threshold, which the literals near
    // the threshold are checked against.  The loop below kFreeEnd neither
    // uses nor updates it: it is worked out anew where the loop near the
    // threshold takes over.
    uint8_t* flush_at = area + flushing_test_point(static_cast<uint16_t>(out_position + run));
    uint8_t* const free_end = area + kFreeEnd;
    End end = End::margin;

    auto top_up = [&] { wide_bits::top_up(in, bits, count); };
    auto take = [&](uint32_t entry) {
        bits >>= fast_table::entry_bits(entry);
        count -= fast_table::entry_bits(entry);
    };
    // The entry behind a subtable pointer whose bits have been taken.
    auto sub_lookup = [&](const uint32_t* table, uint32_t pointer) {
        const unsigned index = static_cast<unsigned>(bits) & ((1u << fast_table::code_length(pointer)) - 1);
        return table[fast_table::entry_value(pointer) + index];
    };

    if (in <= in_limit) {
        overrun_shadow::Shadow shadow;
        shadow.take(area, out, overrun_shadow::kStartSize);
        const uint8_t* shadow_end = shadow.end_for_match();
        // A match from its slot's entry on, the entry's bits taken from
        // `slot_bits`: its length decoded, its bytes copied and the entry
        // after it looked up.  False for the end-of-block mark instead.
        // Always inlined: at -O2 the compiler calls it otherwise.
        auto match = [&](uint32_t& entry, uint64_t slot_bits) __attribute__((always_inline)) {
            const unsigned extra = (static_cast<uint32_t>(slot_bits) & kLowBits.mask[fast_table::entry_bits(entry)]) >>
                                   fast_table::code_length(entry);
            const unsigned distance = fast_table::entry_value(entry) + extra;
            if (distance > overrun_shadow::kNearDistance) {
                if (distance >= kEndOfBlockDistance) return false;
                shadow.put_back(out);
            }
            uint32_t length_entry = tables.length.entries[bits & kLengthMask];
            if (length_entry & fast_table::kSubtable) {
                take(length_entry);
                length_entry = sub_lookup(tables.length.entries, length_entry);
            }
            take(length_entry);
            entry = literals[bits & kLiteralMask];
            out = fast_copy::copy_match(area, out, distance, fast_table::entry_value(length_entry));
            next_test = out + 1;
            return true;
        };
        // A literal whose entry's bits have been taken.
        auto put_literal = [&](uint32_t& entry) {
            *out++ = static_cast<uint8_t>(entry >> 16);
            entry = literals[bits & kLiteralMask];
        };
        auto literal = [&](uint32_t& entry) {
            take(entry);
            put_literal(entry);
        };
        // The entry behind a subtable pointer in the literal/slot table,
        // with `before` the bits before its own bits are taken.
        auto resolve = [&](uint32_t& entry, uint64_t& before) {
            if (entry & fast_table::kSubtable) {
                entry = sub_lookup(literals, entry);
                before = bits;
                take(entry);
            }
        };
        // Takes the shadow again once P has reached the end of the one in
        // hand.
        auto keep_shadow = [&] {
            if (out >= shadow_end) {
                shadow.put_back(out);
                shadow.take(area, out);
                shadow_end = shadow.end_for_match();
            }
        };
        top_up();
        uint32_t entry = literals[bits & kLiteralMask];
        // Below free_end the symbols of one top-up end below the threshold,
        // so no flush test among them can flush: this loop makes none, and
        // the one below takes over for the last stretch before it.
        if (out < free_end) {
            const uint8_t* hot_limit = free_end < shadow_end ? free_end : shadow_end;
            for (;;) {
                uint64_t before = bits;
                take(entry);
                if (entry & fast_table::kLiteral) {
                    put_literal(entry);
                    if (entry & fast_table::kLiteral) {
                        literal(entry);
                        if (entry & fast_table::kLiteral) {
                            literal(entry);
                            if (entry & fast_table::kLiteral) literal(entry);
                        }
                    }
                } else {
                    resolve(entry, before);
                    if (entry & fast_table::kLiteral) {
                        put_literal(entry);
                    } else if (!match(entry, before)) {
                        end = End::end_of_block;
                        goto done;
                    }
                }
                if (in >= in_limit) goto done;
                if (out >= hot_limit) {
                    keep_shadow();
                    if (out >= free_end) break;
                    hot_limit = free_end < shadow_end ? free_end : shadow_end;
                }
                top_up();
            }
            flush_at = area + flushing_test_point(static_cast<uint16_t>(next_test - area));
            top_up();
        }
        for (;;) {
            uint64_t before = bits;
            take(entry);
            if (entry & fast_table::kLiteral) {
                // Four literals fit in the bits of one top-up.
                put_literal(entry);
                if (out == flush_at) goto flush_test;
                if (entry & fast_table::kLiteral) {
                    literal(entry);
                    if (out == flush_at) goto flush_test;
                    if (entry & fast_table::kLiteral) {
                        literal(entry);
                        if (out == flush_at) goto flush_test;
                        if (entry & fast_table::kLiteral) {
                            literal(entry);
                            if (out == flush_at) goto flush_test;
                        }
                    }
                }
            } else {
                resolve(entry, before);
                if (entry & fast_table::kLiteral) {
                    put_literal(entry);
                    if (out == flush_at) goto flush_test;
                } else {
                    if (!match(entry, before)) {
                        end = End::end_of_block;
                        break;
                    }
                    if (out >= area + kFlushThreshold) goto flush_test;
                    flush_at = area + flushing_test_point(static_cast<uint16_t>(next_test - area));
                }
            }
            if (in >= in_limit) break;
            keep_shadow();
            top_up();
            continue;
        flush_test:
            end = End::test;
            break;
        }
    done:
        shadow.put_back(out);
    }
    out_position = static_cast<uint16_t>(out - area);
    // The symbols left before the next test point, counted back from the
    // flushing one.
    if (end != End::test) {
        flush_at = area + flushing_test_point(static_cast<uint16_t>(next_test - area));
        run = static_cast<uint16_t>(((flush_at - out - 1) & 15) + 1);
        next_run = 16;
    }
    wide_bits::hand_back(area, in, bits, count, reader);
    return end;
}

}  // namespace fast_loop
