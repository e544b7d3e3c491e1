// Block headers read through unpack(): the pre-code fields, the caps on the
// unsent counts, zero runs and the sets that end a stream with result 2.
#include <gtest/gtest.h>

#include "decoder_test_support.h"

namespace {

using dtest::Bytes;
using dtest::run_unpack;
using dtest::StreamWriter;

std::vector<uint8_t> lengths_with(size_t size, std::initializer_list<std::pair<size_t, uint8_t>> codes) {
    std::vector<uint8_t> lengths(size, 0);
    for (const auto& [symbol, length] : codes) lengths[symbol] = length;
    return lengths;
}

TEST(DecoderHeader, LongPrecodeLengthsGrowByOneBits) {
    // Pre-code lengths 1..9, 9: the 3-bit value 7 is followed by 0 (7),
    // 1 0 (8) and 1 1 0 (9).  Any other reading leaves the pre-code
    // incomplete and the header rejected.
    const std::vector<uint8_t> precode = {1, 2, 3, 4, 5, 6, 7, 8, 9, 9};
    const auto literal = lengths_with(272, {{65, 1}, {256, 2}, {271, 2}});
    const auto length = lengths_with(254, {{0, 1}, {1, 1}});
    StreamWriter w;
    for (const auto* half : {&literal, &length}) {
        w.precode(precode);
        w.unsent_lengths(0);
        w.code_lengths(*half);
    }
    w.use_codes(literal, length);
    w.literal(65);
    w.match(1, 4);
    w.end_of_block();
    w.end_of_stream(true);
    const auto run = run_unpack(w.finish());
    EXPECT_EQ(run.result, 0);
    EXPECT_EQ(run.output(), Bytes(5, 65));
}

TEST(DecoderHeader, ShortZeroRunsOfBothSizes) {
    // Runs of 3 and 18 (symbol 1 with r = 0 and 15) and of 247 (symbol 2).
    const auto literal = lengths_with(272, {{0, 2}, {4, 2}, {23, 2}, {271, 2}});
    StreamWriter w;
    w.header(literal, dtest::full_length_lengths());
    w.literals({0, 4, 23});
    w.end_of_block();
    w.end_of_stream(true);
    const auto run = run_unpack(w.finish());
    EXPECT_EQ(run.result, 0);
    EXPECT_EQ(run.output(), (Bytes{0, 4, 23}));
}

TEST(DecoderHeader, ZeroRunsEndingAtOrBehindTheSentLengths) {
    // Length half: symbols 0 and 1 get 1 bit, then T and zero runs.  A run
    // may end exactly at 254 - T, behind it, or behind the last symbol (cut
    // at 254); all give the same code.
    const struct {
        unsigned unsent;
        std::vector<unsigned> runs;
    } cases[] = {
        {0, {252}},   {0, {3, 249}}, {0, {18, 234}}, {0, {531}},  {0, {200, 531}},
        {100, {152}}, {100, {200}},  {252, {}},      {250, {18}}, {511, {}},
    };
    const auto literal = dtest::full_literal_lengths();
    const auto length = lengths_with(254, {{0, 1}, {1, 1}});
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "T " << c.unsent << " runs " << testing::PrintToString(c.runs));
        StreamWriter w;
        w.half(literal);
        w.precode(dtest::full_precode_lengths());
        w.unsent_lengths(c.unsent);
        if (c.unsent < 254) {
            w.precode_symbol(3);
            w.precode_symbol(3);
        }
        for (unsigned n : c.runs) w.zero_run(n);
        w.use_codes(literal, length);
        w.literal('x');
        w.match(1, 3);
        w.match(1, 4);
        w.end_of_block();
        w.end_of_stream(true);
        const auto run = run_unpack(w.finish());
        if (c.unsent >= 254) {
            EXPECT_EQ(run.result, 2);  // no length sent: no code
            continue;
        }
        EXPECT_EQ(run.result, 0);
        EXPECT_EQ(run.output(), Bytes(8, 'x'));
    }
}

TEST(DecoderHeader, RejectedSetsEndTheStreamWithTwo) {
    // Each stream sends 50 literals in a first block, then the second
    // block's header is written by `bad`; the 50 bytes still arrive.
    const struct {
        const char* name;
        void (*bad)(StreamWriter&);
    } cases[] = {
        {"t = 19: no pre-code", [](StreamWriter& w) { w.bits().field(19, 5); }},
        {"t = 31 counts as 19", [](StreamWriter& w) { w.bits().field(31, 5); }},
        {"pre-code with one code",
         [](StreamWriter& w) {
             w.precode({0, 0, 0, 1});
         }},
        {"pre-code incomplete",
         [](StreamWriter& w) {
             w.precode({2, 2, 2});
         }},
        {"literal T = 272: no lengths",
         [](StreamWriter& w) {
             w.precode(dtest::full_precode_lengths());
             w.unsent_lengths(272);
         }},
        {"literal T = 511 counts as 272",
         [](StreamWriter& w) {
             w.precode(dtest::full_precode_lengths());
             w.unsent_lengths(511);
         }},
        {"literal set with one code",
         [](StreamWriter& w) {
             w.half(lengths_with(272, {{65, 1}}));
         }},
        {"literal set over-full",
         [](StreamWriter& w) {
             w.half(lengths_with(272, {{1, 1}, {2, 1}, {3, 1}}));
         }},
        {"length set incomplete",
         [](StreamWriter& w) {
             w.half(dtest::full_literal_lengths());
             w.half(lengths_with(254, {{0, 1}, {1, 2}}));
         }},
    };
    const Bytes data(50, 'q');
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StreamWriter w;
        w.full_header();
        w.literals(data);
        w.end_of_block();
        w.end_of_stream(false);
        c.bad(w);
        w.bits().field(0xFFFF, 16);  // more input behind the header
        const auto run = run_unpack(w.finish());
        EXPECT_EQ(run.result, 2);
        EXPECT_EQ(run.output(), data);
    }
}

}  // namespace
