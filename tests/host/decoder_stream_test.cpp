// unpack() over whole streams: the hand-built examples, delivery patterns,
// matches and the window, several blocks, stopping, rejected headers and
// input portions.
#include <gtest/gtest.h>

#include "decoder_test_support.h"

namespace {

using dtest::Bytes;
using dtest::Delivery;
using dtest::run_unpack;
using dtest::RunOptions;
using dtest::UnpackRun;

Bytes pattern(size_t size, uint32_t seed = 1) {
    Bytes out(size);
    uint32_t x = seed;
    for (auto& b : out) {
        x = x * 1103515245u + 12345u;
        b = static_cast<uint8_t>(x >> 16);
    }
    return out;
}

Bytes ops_stream(const std::vector<dtest::Op>& ops, unsigned lead = 0) {
    dtest::StreamWriter w(lead);
    w.full_header();
    dtest::write_ops(w, ops);
    w.end_of_block();
    w.end_of_stream(true);
    return w.finish();
}

Bytes decoded(const std::vector<dtest::Op>& ops) {
    Bytes out;
    dtest::apply_ops(ops, out);
    return out;
}

// Every run must keep to the ReadCallback's contract.
void expect_clean_reads(const UnpackRun& run) {
    EXPECT_FALSE(run.read_after_end);
    EXPECT_FALSE(run.bad_read_buffer);
}

TEST(DecoderExamples, TwelveByteStreamIsOneByteFromTheOutputArea) {
    // lead 0; literal/slot half: t = 15, pre-code 3 -> 0, 2 -> 1, T = 0, runs
    // of 65 and 205 zeros around length 1 for symbols 65 and 271; length
    // half: t = 15, length 1 for length symbols 0 and 1, T = 252; literal 65,
    // end-of-block mark, end-of-stream 1, two pad bits.
    const Bytes stream = {0x1E, 0x90, 0x00, 0xD8, 0xC2, 0x5C, 0x5E, 0x80, 0xF0, 0xA3, 0xFF, 0x3F};
    const UnpackRun run = run_unpack(stream);
    EXPECT_EQ(run.result, 0);
    ASSERT_EQ(run.deliveries, (std::vector<Delivery>{{0x8000, {0x41}}}));
    expect_clean_reads(run);
}

TEST(DecoderExamples, SixteenByteStreamIsTenBytesFromOneMatch) {
    // Literal 65, slot 0 (distance 1) with length symbol 6 (length 9), end.
    const Bytes stream = {0x1C, 0x24, 0x09, 0x40, 0x2D, 0x4C, 0x15, 0x2F,
                          0x0F, 0x41, 0xEE, 0x29, 0xAC, 0xFF, 0x3F, 0x00};
    const UnpackRun run = run_unpack(stream);
    EXPECT_EQ(run.result, 0);
    ASSERT_EQ(run.deliveries, (std::vector<Delivery>{{0x8000, Bytes(10, 0x41)}}));
    expect_clean_reads(run);
}

TEST(DecoderFrame, DeliveriesFollowTheWindow) {
    // A literal-only stream is flush-tested before its first symbol, after it
    // and then after every 16 literals: the first flush (nothing delivered)
    // comes at 257 bytes, a delivery of 32768 at every 32768 bytes after it.
    const struct {
        size_t size;
        std::vector<std::pair<size_t, size_t>> deliveries;  // offset, length
    } cases[] = {
        {0, {}},
        {1, {{0x8000, 1}}},
        {100, {{0x8000, 100}}},
        {256, {{0x8000, 256}}},
        {257, {{0, 257}}},
        {33000, {{0, 33000}}},
        {33026, {{0, 32768}, {0, 258}}},
        {40000, {{0, 32768}, {0, 7232}}},
        {100000, {{0, 32768}, {0, 32768}, {0, 32768}, {0, 1696}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        const Bytes data = pattern(c.size);
        const UnpackRun run = run_unpack(dtest::literal_stream(data));
        EXPECT_EQ(run.result, 0);
        ASSERT_EQ(run.deliveries.size(), c.deliveries.size());
        for (size_t i = 0; i < c.deliveries.size(); ++i) {
            EXPECT_EQ(run.deliveries[i].offset, c.deliveries[i].first) << i;
            EXPECT_EQ(run.deliveries[i].bytes.size(), c.deliveries[i].second) << i;
        }
        EXPECT_EQ(run.output(), data);
        expect_clean_reads(run);
    }
}

TEST(DecoderFrame, MatchesCopyFromTheWindow) {
    using dtest::copy;
    using dtest::lit;
    auto literals = [](size_t n) {
        std::vector<dtest::Op> ops;
        for (uint8_t b : pattern(n, 7)) ops.push_back(lit(b));
        return ops;
    };
    auto join = [](std::vector<dtest::Op> a, const std::vector<dtest::Op>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const struct {
        const char* name;
        std::vector<dtest::Op> ops;
    } cases[] = {
        {"distance 1 repeats the last byte", {lit(9), copy(1, 256)}},
        {"distance 2 repeats a pair", {lit(1), lit(2), copy(2, 11)}},
        {"slot 2, both extra bits", join(literals(10), {copy(3, 5), copy(4, 5)})},
        {"slot boundaries", join(literals(20000), {copy(5, 3), copy(8, 3), copy(9, 3), copy(16, 3), copy(17, 3),
                                                   copy(256, 3), copy(257, 3), copy(16384, 4), copy(16385, 4)})},
        {"longest distance", join(literals(33000), {copy(32767, 256)})},
        {"at the start: the 256 zeros", {copy(1, 3), copy(256, 256)}},
        {"before the 256 zeros: zeros too", {lit(5), copy(300, 10), copy(32767, 256)}},
        // After 33026 literals P = 0x102: this source starts at 0x7FF5 and
        // passes 0x7FFF into the bytes the flush left behind.
        {"source across 0x7FFF after a flush", join(literals(33026), {copy(269, 256), copy(600, 256)})},
        {"source at 0x7FFF after a flush", join(literals(33026), {copy(259, 5)})},
        {"source reaching into the previous window", join(literals(70000), {copy(32767, 256), copy(30000, 200)})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const UnpackRun run = run_unpack(ops_stream(c.ops));
        EXPECT_EQ(run.result, 0);
        EXPECT_EQ(run.output(), decoded(c.ops));
        expect_clean_reads(run);
    }
}

TEST(DecoderFrame, RandomSymbolSequencesDecodeLikeTheModel) {
    for (uint32_t seed = 1; seed <= 6; ++seed) {
        SCOPED_TRACE(seed);
        const auto ops = dtest::random_ops(seed, 150000);
        const UnpackRun run = run_unpack(ops_stream(ops));
        EXPECT_EQ(run.result, 0);
        EXPECT_EQ(run.output(), decoded(ops));
        for (size_t i = 0; i + 1 < run.deliveries.size(); ++i) EXPECT_EQ(run.deliveries[i].bytes.size(), 32768u);
        expect_clean_reads(run);
    }
}

TEST(DecoderFrame, TheLeadBitIsIgnored) {
    const auto ops = dtest::random_ops(3, 5000);
    EXPECT_EQ(run_unpack(ops_stream(ops, 0)).output(), run_unpack(ops_stream(ops, 1)).output());
}

TEST(DecoderFrame, LaterBlocksKeepTheWindow) {
    // Three blocks with different codes; each match reaches into the block
    // before it.
    std::vector<uint8_t> short_literals(dtest::kLiteralSymbols, 0);
    for (unsigned s = 'a'; s < 'a' + 8; ++s) short_literals[s] = 4;  // 8/16
    for (unsigned s = 256; s < 272; ++s) short_literals[s] = 5;      // 16/32
    std::vector<uint8_t> two_lengths(dtest::kLengthSymbols, 0);
    two_lengths[0] = two_lengths[253] = 1;

    dtest::StreamWriter w;
    w.full_header();
    const Bytes first = pattern(40000, 3);
    w.literals(first);
    w.end_of_block();
    w.end_of_stream(false);
    w.header(short_literals, two_lengths);
    w.literals({'a', 'b', 'h'});
    w.match(20003, 256);  // into the first block
    w.end_of_block();
    w.end_of_stream(false);
    w.full_header();
    w.match(259, 3);  // into the second block's literals
    w.end_of_block();
    w.end_of_stream(true);

    Bytes expected = first;
    expected.insert(expected.end(), {'a', 'b', 'h'});
    for (int i = 0; i < 256; ++i) expected.push_back(expected[expected.size() - 20003]);
    for (int i = 0; i < 3; ++i) expected.push_back(expected[expected.size() - 259]);

    const UnpackRun run = run_unpack(w.finish());
    EXPECT_EQ(run.result, 0);
    EXPECT_EQ(run.output(), expected);
}

TEST(DecoderFrame, WriteCallbackThatStopsEndsAtOnce) {
    // 100000 literals take 7 portions of input; stopping at the first
    // delivery of 32768 leaves the rest unread and nothing more delivered.
    const Bytes data = pattern(100000);
    const Bytes stream = dtest::literal_stream(data);
    RunOptions options;
    options.stop_at = 1;
    const UnpackRun run = run_unpack(stream, options);
    EXPECT_EQ(run.result, 0);
    ASSERT_EQ(run.deliveries.size(), 1u);
    EXPECT_EQ(run.deliveries[0].bytes, Bytes(data.begin(), data.begin() + 32768));
    EXPECT_EQ(run.read_calls, 3u);

    // Stopping at the last delivery still reports 0.
    options.stop_at = 4;
    EXPECT_EQ(run_unpack(stream, options).result, 0);
}

TEST(DecoderFrame, HeaderRejectedInSecondBlockDeliversTheFirst) {
    const Bytes data = pattern(100);
    dtest::StreamWriter w;
    w.full_header();
    w.literals(data);
    w.end_of_block();
    w.end_of_stream(false);
    w.bits().field(19, 5);  // t = 19: the pre-code has no code at all
    w.bits().field(0, 16);
    const Bytes stream = w.finish();

    const UnpackRun run = run_unpack(stream);
    EXPECT_EQ(run.result, 2);
    EXPECT_EQ(run.deliveries, (std::vector<Delivery>{{0x8000, data}}));

    // A final WriteCallback that asks to stop turns the 2 into 0.
    RunOptions options;
    options.stop_at = 1;
    const UnpackRun stopped = run_unpack(stream, options);
    EXPECT_EQ(stopped.result, 0);
    EXPECT_EQ(stopped.deliveries.size(), 1u);
}

TEST(DecoderFrame, InputPortionsOfAnyEvenSizeGiveTheSameBytes) {
    const auto ops = dtest::random_ops(11, 60000);
    const Bytes stream = ops_stream(ops);
    const Bytes expected = decoded(ops);
    const std::vector<std::vector<size_t>> scripts = {
        {16384}, {2}, {4}, {6}, {2, 4, 6, 8, 10}, {16382, 2}, {4, 16384}, {100000},
    };
    for (const auto& script : scripts) {
        SCOPED_TRACE(::testing::PrintToString(script));
        RunOptions options;
        options.portions = script;
        const UnpackRun run = run_unpack(stream, options);
        EXPECT_EQ(run.result, 0);
        EXPECT_EQ(run.output(), expected);
        expect_clean_reads(run);
    }
}

TEST(DecoderFrame, OddFinalPortionIsUsedAsItIs) {
    // A stream whose last bit is in its next-to-last byte, sent without its
    // pad byte: the final portion is odd.
    for (size_t extra_literals = 0; extra_literals < 16; ++extra_literals) {
        dtest::StreamWriter w;
        w.full_header();
        const Bytes data = pattern(50 + extra_literals);
        w.literals(data);
        w.end_of_block();
        w.end_of_stream(true);
        if (w.bits().bit_count() % 16 == 0 || w.bits().bit_count() % 16 > 8) continue;
        Bytes stream = w.finish();
        stream.pop_back();
        ASSERT_EQ(stream.size() % 2, 1u);
        for (const auto& script : std::vector<std::vector<size_t>>{{16384}, {2, 4, 16384}}) {
            RunOptions options;
            options.portions = script;
            const UnpackRun run = run_unpack(stream, options);
            EXPECT_EQ(run.result, 0) << extra_literals;
            EXPECT_EQ(run.output(), data) << extra_literals;
        }
    }
}

TEST(DecoderFrame, ReadCallbackEndingAtOnceIsAnError) {
    for (int16_t end : {int16_t{0}, int16_t{-1}}) {
        RunOptions options;
        options.end_result = end;
        const UnpackRun run = run_unpack({}, options);
        EXPECT_EQ(run.result, 2);
        EXPECT_TRUE(run.deliveries.empty());
        EXPECT_EQ(run.read_calls, 1u);
    }
}

}  // namespace

namespace {

TEST(DecoderLoops, FastAndPlainLoopsMakeTheSameCalls) {
    // Streams that end at every point of the flush schedule, that stop, that
    // are cut short, and input in portions that end everywhere.
    struct Case {
        std::string name;
        Bytes stream;
        RunOptions options;
    };
    std::vector<Case> cases;
    for (size_t size : {size_t{0}, size_t{300}, size_t{33020}, size_t{33030}, size_t{33040}, size_t{70000}})
        cases.push_back({"literals " + std::to_string(size), dtest::literal_stream(pattern(size)), {}});
    for (uint32_t seed = 1; seed <= 4; ++seed) {
        const Bytes stream = ops_stream(dtest::random_ops(seed, 120000));
        cases.push_back({"random " + std::to_string(seed), stream, {}});
        RunOptions portions;
        portions.portions = {2, 10, 4, 6, 16384, 12, 1000};
        cases.push_back({"random in portions " + std::to_string(seed), stream, portions});
        RunOptions stop;
        stop.stop_at = 2;
        cases.push_back({"random stopped " + std::to_string(seed), stream, stop});
        cases.push_back({"random cut " + std::to_string(seed),
                         Bytes(stream.begin(), stream.begin() + static_cast<ptrdiff_t>(stream.size() / 2)),
                         {}});
    }
    // Matches that reach the far end of the window: their source wraps
    // round it and lies just ahead of the bytes being written.
    std::vector<dtest::Op> far;
    for (uint8_t b : pattern(32767)) far.push_back(dtest::lit(b));
    uint32_t x = 12345;
    for (int i = 0; i < 2000; ++i) {
        x = x * 1103515245u + 12345u;
        far.push_back(dtest::copy(32767 - (x >> 8) % 300, 3 + (x >> 20) % 254));
    }
    cases.push_back({"far matches", ops_stream(far), {}});
    // The same with the fast loop stopping for input every few hundred
    // bytes, so that a far match often comes first behind a stop.
    RunOptions small_portions;
    small_portions.portions = {300, 50, 170};
    cases.push_back({"far matches in portions", ops_stream(far), small_portions});
    // A flush behind literals that follow a match, the match ending 113
    // bytes before or 47 bytes after the point from which one top-up's
    // symbols can reach the threshold (256 bytes before it), and an input
    // portion ending at every byte before the flush: the read there comes
    // on the same side of the flush only when both loops flush at the same
    // symbol.  The match moves the flushing test 15 literals on, and the
    // literals behind it have 16-bit codes, so that a loop flushing where
    // the test would be without the match flushes 30 bytes of input early,
    // well before it stops for its input margin.
    std::vector<uint8_t> long_literals(dtest::kLiteralSymbols, 8);
    long_literals[0x10] = long_literals[0x11] = 16;
    for (unsigned s = 0x12; s <= 0x18; ++s) long_literals[s] = static_cast<uint8_t>(9 + s - 0x12);
    for (unsigned s = 256; s < dtest::kLiteralSymbols; ++s) long_literals[s] = 9;
    for (const unsigned match_start : {0x7F80u, 0x8020u}) {
        dtest::StreamWriter w;
        w.header(long_literals, dtest::full_length_lengths());
        for (uint8_t b : pattern(match_start, 5)) w.literal(static_cast<uint8_t>(b < 0x20 ? b + 0x20 : b));
        w.match(300, 15);
        size_t flush_input = 0;
        for (unsigned p = match_start + 15; p < match_start + 600; ++p) {
            if (p == 0x8110) flush_input = w.bits().bit_count() / 8;
            w.literal(static_cast<uint8_t>(0x10 + p % 2));
        }
        w.end_of_block();
        w.end_of_stream(true);
        const Bytes stream = w.finish();
        for (size_t end = flush_input - 40; end <= flush_input + 4; ++end) {
            RunOptions cut;
            cut.portions = {10000, 16384, end - 26384, 16384};
            cases.push_back({"flush behind a match at " + std::to_string(match_start) + ", portion ending at " +
                                 std::to_string(end),
                             stream, cut});
        }
    }
    // Block headers read across the end of an input portion, cut at every
    // byte of the second and third blocks' headers and a little beyond.
    // The literal code has zero runs of 32, 13 and 3, and a chain of codes
    // from 5 to 16 bits; the third block's pre-code gives lengths 15 and 16
    // codes of 9 bits, longer than its lookup.
    {
        std::vector<uint8_t> long_precode = {2, 2, 2, 5, 5, 5, 5, 5, 5, 5, 8, 8, 8, 8, 8, 8, 8, 9, 9};
        std::vector<uint8_t> literals = dtest::full_literal_lengths();
        for (unsigned s = 0; s < 45; ++s) literals[s] = 7;
        for (unsigned s = 100; s < 132; ++s) literals[s] = 0;
        for (unsigned s = 150; s < 163; ++s) literals[s] = 0;
        const uint8_t chain[16] = {5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 16, 0, 0, 0};
        for (unsigned i = 0; i < 16; ++i) literals[200 + i] = chain[i];
        dtest::StreamWriter w;
        std::vector<size_t> header_ends;
        for (int block = 0; block < 3; ++block) {
            const size_t start = w.bits().bit_count() / 8;
            if (block < 2) {
                w.header(literals, dtest::full_length_lengths());
            } else {
                for (const std::vector<uint8_t>& lengths : {literals, dtest::full_length_lengths()}) {
                    w.precode(long_precode);
                    w.unsent_lengths(0);
                    w.code_lengths(lengths);
                }
                w.use_codes(literals, dtest::full_length_lengths());
            }
            header_ends.push_back(start);
            header_ends.push_back(w.bits().bit_count() / 8 + 12);
            for (uint8_t b : pattern(500, static_cast<uint32_t>(block + 7))) w.literal(static_cast<uint8_t>(b & 0x3F));
            for (unsigned b = 200; b < 213; ++b) w.literal(static_cast<uint8_t>(b));
            w.match(300, 40);
            w.end_of_block();
            w.end_of_stream(block == 2);
        }
        const Bytes stream = w.finish();
        for (int block = 1; block < 3; ++block) {
            for (size_t end = header_ends[2 * block]; end <= header_ends[2 * block + 1]; ++end) {
                RunOptions cut;
                cut.portions = {end, 16384};
                cases.push_back({"header " + std::to_string(block) + ", portion ending at " + std::to_string(end),
                                 stream, cut});
            }
        }
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RunOptions plain = c.options;
        plain.fast_loop = false;
        const UnpackRun fast_run = run_unpack(c.stream, c.options);
        const UnpackRun plain_run = run_unpack(c.stream, plain);
        EXPECT_EQ(fast_run.result, plain_run.result);
        EXPECT_EQ(fast_run.trace, plain_run.trace);
        EXPECT_TRUE(fast_run.deliveries == plain_run.deliveries);
    }
}

}  // namespace
