// The decoder frame: lead bit, blocks, the symbol loop and the window.
//
// A stream is a lead bit (ignored), then blocks: a block header, symbols of
// the literal/slot code up to the end-of-block mark, and an end-of-stream bit
// (1: the stream ends; 0: another block follows).  Literal/slot symbols:
//
//   0..255     the literal byte
//   256 + s    distance slot s; s >= 2 is followed by s - 1 extra bits x and
//              means V = 2^(s-1) + x, s = 0 and 1 mean V = s.  The match
//              distance is V + 1 (1..32767) and a symbol of the length code
//              follows, m, for a length of m + 3 (3..256).  Slot 15 with x =
//              0x3FFF is the end-of-block mark instead.
//
// The output position P (`out`) runs in the work area: from 0x8000 before
// the first flush, and from where the moved-down bytes end after it.  The
// byte k back from P is at P - k, or at P - k + 0x8000 when that is below 0:
// the window wraps at 0x8000, and the bytes a flush moved down are still
// there above it.
#include "decoder/bit_input.h"
#include "decoder/block_header.h"
#include "decoder/decode_table.h"
#include "decoder/decoder_io.h"
#include "decoder/fast_loop.h"
#include "decoder/fast_tail.h"
#include "decoder/native_loop.h"
#include "decoder/unpack.h"

using namespace work_area;

namespace {

constexpr uint16_t kFirstSlot = 256;
constexpr uint16_t kEndOfBlockExtra = 0x3FFF;
constexpr uint16_t kShortestMatch = 3;
// Symbols decoded in a row between two flush tests when they are literals.
constexpr uint16_t kLiteralRun = 16;

// The fast loop costs about a kilobyte of code, which the DOS program's
// 32 KB cannot spare.  The DOS build has a symbol loop of its own instead,
// the plain loop in 386 code (native_loop.h): 340 bytes, and three times
// fewer instructions per output byte than this loop compiled for DOS.
#if defined(NAX_DOS)
constexpr bool kHasFastLoop = false;
constexpr bool kHasNativeLoop = true;
#else
constexpr bool kHasFastLoop = true;
constexpr bool kHasNativeLoop = false;
#endif

enum class Step : uint8_t { literal, match, end_of_block };
enum class LoopEnd : uint8_t { end_of_block, stop, overrun };

// Copies a match one byte at a time, so that a distance shorter than the
// length repeats the bytes this match has just written.
inline void copy_match(uint8_t* area, uint16_t& out, uint16_t distance, uint16_t length) {
    uint16_t from = static_cast<uint16_t>(out - distance);
    if (out < distance) from = static_cast<uint16_t>(from + kWindowSize);
    uint16_t to = out;
    for (uint16_t left = length; left != 0; --left) {
        store8(area, to, load8(area, from));
        ++to;
        ++from;
    }
    out = to;
}

// Decodes one literal/slot symbol with what follows it and handles it.
inline Step decode_step(uint8_t* area, BitReader& reader, uint16_t& out) {
    const uint16_t symbol = decode_symbol(area, reader, kLiteralTable);
    if (symbol < kFirstSlot) {
        store8(area, out, static_cast<uint8_t>(symbol));
        ++out;
        return Step::literal;
    }
    const uint16_t slot = static_cast<uint16_t>(symbol - kFirstSlot);
    uint16_t distance = static_cast<uint16_t>(slot + 1);
    if (slot >= 2) {
        const uint16_t extra = read_bits(area, reader, static_cast<uint16_t>(slot - 1));
        if (extra == kEndOfBlockExtra) return Step::end_of_block;
        distance = static_cast<uint16_t>((1u << (slot - 1)) + extra + 1);
    }
    const uint16_t length = static_cast<uint16_t>(decode_symbol(area, reader, kLengthTable) + kShortestMatch);
    copy_match(area, out, distance, length);
    return Step::match;
}

// The same step with the fast loop's tables, which the host builds instead
// of the plain ones: the same bits are read at the same points.
inline Step decode_step(uint8_t* area, BitReader& reader, uint16_t& out, const fast_loop::Tables& tables) {
    const uint32_t entry = fast_tail::read_entry<true>(area, reader, tables.literal);
    if (entry & fast_table::kLiteral) {
        store8(area, out, static_cast<uint8_t>(entry >> 16));
        ++out;
        return Step::literal;
    }
    uint16_t distance = static_cast<uint16_t>(fast_table::entry_value(entry));
    const unsigned width = fast_tail::extra_bits(entry);
    if (width != 0) {
        distance = static_cast<uint16_t>(distance + read_bits(area, reader, static_cast<uint16_t>(width)));
        if (distance >= fast_loop::kEndOfBlockDistance) return Step::end_of_block;
    }
    const uint32_t length_entry = fast_tail::read_entry<false>(area, reader, tables.length);
    copy_match(area, out, distance, static_cast<uint16_t>(fast_table::entry_value(length_entry)));
    return Step::match;
}

// Hands the full window to the WriteCallback (not the first time: before
// the first flush the window holds no output) and moves the bytes above
// 0x8000 down to 0.  Returns true when the WriteCallback asked to stop.
bool flush_window(uint8_t* area, uint16_t& out) {
    if (load8(area, kFirstFlush) == 0 && decoder_write(area, kWindow, kWindowSize) != 0) return true;
    store8(area, kFirstFlush, 0);
    const uint16_t count = static_cast<uint16_t>(out - kOutputArea);
    for (uint16_t i = 0; i < count; ++i) store8(area, i, load8(area, static_cast<uint16_t>(kOutputArea + i)));
    out = count;
    return false;
}

// Delivers what the last flush left; a stream of no bytes delivers nothing.
void final_flush(uint8_t* area, uint16_t out) {
    const uint16_t start = load8(area, kFirstFlush) != 0 ? kOutputArea : kWindow;
    const uint16_t count = static_cast<uint16_t>(out - start);
    if (count != 0 && decoder_write(area, start, count) != 0) store16(area, kResult, 0);
}

// Decodes the symbols of one block.  The flush test comes before the
// block's first symbol, after every match, after the first literal behind a
// test and after every 16 literals in a row behind that, so P passes the
// threshold by at most 15 literals and one match.  `run` counts the symbols
// left before the next test.  A stream that has run out of input is noticed
// at the same tests, at most 16 symbols after its first made-up word.
// `tables` are the fast loop's wide lookups, which the host's fast build
// decodes every symbol with (unused by the plain loop).
template <bool kFast>
LoopEnd run_symbols(uint8_t* area, BitReader& reader, uint16_t& out, const fast_loop::Tables* tables) {
    uint16_t next_run = 1;
    for (;;) {
        uint16_t run = next_run;
        if (out >= kFlushThreshold) {
            if (flush_window(area, out)) return LoopEnd::stop;
            run = 1;
        }
        if (input_overrun(area)) return LoopEnd::overrun;
        next_run = kLiteralRun;
        if constexpr (kFast) {
            const fast_loop::End end = fast_loop::symbols(area, *tables, reader, out, run, next_run);
            if (end == fast_loop::End::end_of_block) return LoopEnd::end_of_block;
            if (end == fast_loop::End::test) continue;
        } else if constexpr (kHasNativeLoop) {
            if (native_loop::symbols(area, reader, out, run, next_run) == native_loop::End::end_of_block)
                return LoopEnd::end_of_block;
            continue;
        }
        for (; run != 0; --run) {
            Step step;
            if constexpr (kFast) {
                step = decode_step(area, reader, out, *tables);
            } else {
                step = decode_step(area, reader, out);
            }
            if (step == Step::literal) continue;
            if (step == Step::end_of_block) return LoopEnd::end_of_block;
            next_run = 1;
            break;
        }
    }
}

// Clears the window, so that a match reaching before the first byte of the
// stream reads zeros however far back it reaches (the 256 bytes at
// 0x7F00..0x7FFF are the ones a well-formed stream may use).
void clear_window(uint8_t* area) {
    for (uint16_t i = 0; i < kWindowSize; i = static_cast<uint16_t>(i + 4)) store32(area, i, 0);
}

// `tables` holds the fast loop's wide tables, built from each block half's
// code lengths while they are still in the work area, in place of the plain
// tables (unused by the plain loop).
template <bool kFast>
uint16_t decode_with(uint8_t* area, fast_loop::Tables* tables) {
    reset_bit_input(area);
    BitReader reader = load_bit_reader(area);
    read_bits(area, reader, 1);  // the lead bit carries nothing
    store_bit_reader(area, reader);
    clear_window(area);
    uint16_t out = kOutputArea;
    store8(area, kFirstFlush, 1);
    uint16_t result = kUnpackBadHeader;
    for (;;) {
        if constexpr (kFast) {
            if (read_code_lengths_unchecked(area, kLiteralSymbols) != 0) break;
            if (!fast_loop::build_literal_table(area, *tables)) break;
            if (read_code_lengths_unchecked(area, kLengthSymbols) != 0) break;
            if (!fast_loop::build_length_table(area, *tables)) break;
        } else {
            if (read_code_lengths(area, kLiteralSymbols, kLiteralTable) != 0) break;
            if (read_code_lengths(area, kLengthSymbols, kLengthTable) != 0) break;
        }
        reader = load_bit_reader(area);
        LoopEnd end;
        if constexpr (kFast) {
            end = run_symbols<true>(area, reader, out, tables);
        } else {
            end = run_symbols<false>(area, reader, out, nullptr);
        }
        if (end == LoopEnd::stop) {
            store16(area, kResult, kUnpackOk);
            return kUnpackOk;
        }
        if (end == LoopEnd::overrun) break;
        const uint16_t last_block = read_bits(area, reader, 1);
        store_bit_reader(area, reader);
        if (last_block != 0) {
            result = kUnpackOk;
            break;
        }
    }
    store16(area, kResult, result);
    final_flush(area, out);
    return load16(area, kResult);
}

}  // namespace

uint16_t decode_stream(uint8_t* area) {
    if constexpr (kHasFastLoop) {
        fast_loop::Tables tables;
        return decode_with<true>(area, &tables);
    } else {
        return decode_with<false>(area, nullptr);
    }
}
uint16_t decode_stream_plain(uint8_t* area) { return decode_with<false>(area, nullptr); }
