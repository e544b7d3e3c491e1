// The fast symbol loop of the host build: the same symbols, tests and
// flushes as the plain loop, with the bit input in registers while enough
// input is buffered.
//
// Margins, checked before every symbol:
//   input   8 bytes buffered: one 64-bit load tops the accumulator up to at
//           least 48 bits, and a symbol takes at most 46 (a 16-bit slot code,
//           14 extra bits, a 16-bit length code); so nothing inside a symbol
//           refills or can run past the input.  The wide lookup reads 11 bits
//           at once, fewer than a symbol's first code may leave: also inside.
//   output  none needed: the loop stops at the first flush test that finds P
//           at or above the threshold, as the plain loop would flush there,
//           and P never gets further than the plain loop lets it.
// Input is taken in whole 16-bit words, as the plain loop takes it, and the
// words held beyond 32 bits are handed back on the way out, so the plain loop
// continues exactly where this one stopped, also across portions.
#pragma once

#include <stdint.h>

#include "decoder/bit_input.h"
#include "decoder/decode_table.h"
#include "decoder/work_area.h"

namespace fast_loop {

enum class End : uint8_t {
    test,          // at a flush test with P at or above the threshold
    end_of_block,  // the end-of-block mark was read
    margin,        // less than 8 bytes buffered: `run` symbols of the run remain
};

constexpr uint16_t kInputMargin = 8;

struct Bits {
    uint64_t bits;   // the low `count` bits are the next ones; above them the
    unsigned count;  // next stream bits, or zeros
};

// A wider lookup than the work area's 8-bit one, built from a table's node
// array at the start of every block: codes of up to 11 bits decode with one
// load, which covers nearly all literal codes of binary data (measured: the
// tree walk of 9- to 11-bit codes took a third of the decoding time).
// Entries hold the bits to remove in their low 6 bits, so that one shift
// takes them:
//   symbol << 6 | length        a code of 1 to 11 bits
//   kLongCode | k << 6 | 11     a longer code; 11 bits of it reach the node
//                               pair at 2 + 4k
constexpr unsigned kWideBits = 11;
constexpr uint16_t kWideMask = (1u << kWideBits) - 1;
constexpr uint16_t kLongCode = 0x8000;
constexpr uint16_t kShiftMask = 0x3F;
// Entries below this are literals (symbols below 256) with short codes.
constexpr uint16_t kFirstNonLiteral = 256 << 6;

struct WideTable {
    uint16_t table;  // the base of the work-area table it was built from
    uint16_t entries[1u << kWideBits];
};

// Fills the entries below the node pair at `pair`, whose path from the root
// is the `depth` bits of `path` (first bit in bit 0).
inline void fill_wide(const uint8_t* area, WideTable& wide, uint16_t pair, unsigned depth, unsigned path) {
    for (unsigned bit = 0; bit < 2; ++bit) {
        const int16_t slot =
            static_cast<int16_t>(work_area::load16(area, static_cast<uint16_t>(wide.table + pair + 2 * bit)));
        const unsigned child_path = path | bit << depth;
        const unsigned child_depth = depth + 1;
        if (slot <= 0) {
            const uint16_t entry = static_cast<uint16_t>(static_cast<unsigned>(-slot) << 6 | child_depth);
            for (unsigned i = child_path; i < (1u << kWideBits); i += 1u << child_depth) wide.entries[i] = entry;
        } else if (child_depth == kWideBits) {
            wide.entries[child_path] = static_cast<uint16_t>(kLongCode | (slot - 2) / 4 << 6 | kWideBits);
        } else {
            fill_wide(area, wide, static_cast<uint16_t>(slot), child_depth, child_path);
        }
    }
}

inline void build_wide(const uint8_t* area, WideTable& wide, uint16_t table) {
    wide.table = table;
    fill_wide(area, wide, work_area::load16(area, table), 0, 0);
}

inline uint16_t decode(const uint8_t* area, Bits& b, const WideTable& wide) {
    const uint16_t entry = wide.entries[b.bits & kWideMask];
    b.bits >>= entry & kShiftMask;
    b.count -= entry & kShiftMask;
    if ((entry & kLongCode) == 0) return static_cast<uint16_t>(entry >> 6);
    const uint16_t table = wide.table;
    uint16_t pair = static_cast<uint16_t>(2 + 4 * (entry >> 6 & 0x1FF));
    for (;;) {
        const uint16_t bit = static_cast<uint16_t>(b.bits & 1);
        b.bits >>= 1;
        b.count -= 1;
        const int16_t slot =
            static_cast<int16_t>(work_area::load16(area, static_cast<uint16_t>(table + pair + 2 * bit)));
        if (slot <= 0) return static_cast<uint16_t>(-slot);
        pair = static_cast<uint16_t>(slot);
    }
}

inline uint16_t take(Bits& b, unsigned width) {
    const uint16_t value = static_cast<uint16_t>(b.bits & ((uint64_t{1} << width) - 1));
    b.bits >>= width;
    b.count -= width;
    return value;
}

// Stores the first `count` (1 to 7) bytes of `chunk` at `to` and leaves the
// bytes behind them as they are.
inline void store_part(uint8_t* to, uint64_t chunk, unsigned count) {
    uint64_t behind;
    __builtin_memcpy(&behind, to, 8);
    const uint64_t keep = ~uint64_t{0} << (8 * count);
    chunk = (chunk & ~keep) | (behind & keep);
    __builtin_memcpy(to, &chunk, 8);
}

// Copies `length` bytes from `distance` back, 8 at a time where it can, and
// changes nothing behind the match: the bytes there may still be the
// window's oldest ones.  Every chunk stays in the work area, as P stays
// below kOutputArea + kOutputAreaSize.
//   distance 8 or more: every chunk reads only bytes already final; whole
//     chunks, then the rest as one chunk that ends where the match ends,
//     overlapping the one before, or as a part of a chunk.  A source that
//     wraps round the window lies ahead of the match and may reach into it;
//     then the rest goes byte by byte, as the plain loop reads it.
//   distance below 8, 16 bytes or more: the match repeats its first
//     `distance` bytes, so a chunk of that pattern is stored at every
//     multiple of `distance` that keeps a whole chunk inside the match.
inline void copy_match(uint8_t* area, uint16_t& out, uint16_t distance, uint16_t length) {
    uint16_t from = static_cast<uint16_t>(out - distance);
    if (out < distance) from = static_cast<uint16_t>(from + work_area::kWindowSize);
    uint8_t* const to = area + out;
    const uint8_t* const source = area + from;
    out = static_cast<uint16_t>(out + length);
    unsigned i = 0;
    uint64_t chunk;
    if (distance >= 8) {
        for (; i + 8 <= length; i += 8) {
            __builtin_memcpy(&chunk, source + i, 8);
            __builtin_memcpy(to + i, &chunk, 8);
        }
        if (i == length) return;
        if (i == 0) {
            __builtin_memcpy(&chunk, source, 8);
            store_part(to, chunk, length);
            return;
        }
        if (source < to || source >= to + length) {
            __builtin_memcpy(&chunk, source + length - 8, 8);
            __builtin_memcpy(to + length - 8, &chunk, 8);
            return;
        }
    } else if (length >= 16) {
        uint8_t pattern[8];
        for (unsigned k = 0; k < 8; ++k) pattern[k] = k < distance ? source[k] : pattern[k - distance];
        __builtin_memcpy(&chunk, pattern, 8);
        const unsigned step = 8u - 8u % distance;
        for (; i + 8 <= length; i += step) __builtin_memcpy(to + i, &chunk, 8);
        if (i != length) store_part(to + i, chunk, length - i);
        return;
    }
    for (; i < length; ++i) to[i] = source[i];
}

struct Tables {
    WideTable literal;
    WideTable length;
};

// Builds the wide lookups of the block's two tables.
inline void prepare(const uint8_t* area, Tables& tables) {
    build_wide(area, tables.literal, work_area::kLiteralTable);
    build_wide(area, tables.length, work_area::kLengthTable);
}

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
inline End symbols(uint8_t* area, const Tables& tables, BitReader& reader, uint16_t& out, uint16_t& run,
                   uint16_t& next_run) {
    using namespace work_area;
    uint16_t in = load16(area, kInputPosition);
    const uint16_t in_end = load16(area, kInputEnd);
    Bits b{reader.bits, reader.count};
    uint16_t flush_at = flushing_test_point(static_cast<uint16_t>(out + run));
    End end = End::margin;
    // A literal of a short code: true when P has reached the flushing test.
    auto short_literal = [&](uint16_t entry) {
        b.bits >>= entry & kShiftMask;
        b.count -= entry & kShiftMask;
        area[out++] = static_cast<uint8_t>(entry >> 6);
        return out == flush_at;
    };
    while (uint32_t{in} + kInputMargin <= in_end) {
        uint64_t next;
        __builtin_memcpy(&next, area + in, sizeof next);
        b.bits |= next << b.count;
        const unsigned words = (63 - b.count) >> 4;
        in = static_cast<uint16_t>(in + 2 * words);
        b.count += 16 * words;

        // Up to four literals of codes of up to 11 bits fit in the 48 bits
        // a top-up leaves.
        uint16_t entry = tables.literal.entries[b.bits & kWideMask];
        if (entry < kFirstNonLiteral) {
            if (short_literal(entry)) goto flush_test;
            entry = tables.literal.entries[b.bits & kWideMask];
            if (entry >= kFirstNonLiteral) continue;
            if (short_literal(entry)) goto flush_test;
            entry = tables.literal.entries[b.bits & kWideMask];
            if (entry >= kFirstNonLiteral) continue;
            if (short_literal(entry)) goto flush_test;
            entry = tables.literal.entries[b.bits & kWideMask];
            if (entry >= kFirstNonLiteral) continue;
            if (short_literal(entry)) goto flush_test;
            continue;
        }
        {
            const uint16_t symbol = decode(area, b, tables.literal);
            if (symbol < 256) {
                area[out++] = static_cast<uint8_t>(symbol);
                if (out == flush_at) goto flush_test;
                continue;
            }
            const unsigned slot = symbol - 256u;
            uint16_t distance = static_cast<uint16_t>(slot + 1);
            if (slot >= 2) {
                const uint16_t extra = take(b, slot - 1);
                if (extra == 0x3FFF) {
                    end = End::end_of_block;
                    break;
                }
                distance = static_cast<uint16_t>((1u << (slot - 1)) + extra + 1);
            }
            const uint16_t length = static_cast<uint16_t>(decode(area, b, tables.length) + 3);
            copy_match(area, out, distance, length);
            if (out < kFlushThreshold) {
                flush_at = flushing_test_point(static_cast<uint16_t>(out + 1));
                continue;
            }
        }
    flush_test:
        end = End::test;
        break;
    }
    // The symbols left before the next test point, counted back from the
    // flushing one.
    if (end != End::test) {
        run = static_cast<uint16_t>(((flush_at - out - 1) & 15) + 1);
        next_run = 16;
    }
    // Hand back the words beyond 32 bits and clear the bits above the count.
    while (b.count > 32) {
        b.count -= 16;
        in = static_cast<uint16_t>(in - 2);
    }
    reader.bits = static_cast<uint32_t>(b.bits & ((uint64_t{1} << b.count) - 1));
    reader.count = static_cast<uint16_t>(b.count);
    store16(area, kInputPosition, in);
    return end;
}

}  // namespace fast_loop
