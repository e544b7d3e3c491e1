// Code lengths, codes, block pricing and block splitting of the compressor.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "compress/block_split.h"
#include "compress/block_writer.h"
#include "compress/huffman.h"
#include "compress_test_support.h"

namespace {

using ctest::Bytes;

// Sum of 2^(limit - length) over used symbols: 2^limit for a complete code.
uint64_t kraft_sum(const std::vector<uint8_t>& lengths, int limit) {
    uint64_t sum = 0;
    for (uint8_t len : lengths)
        if (len != 0) sum += uint64_t{1} << (limit - len);
    return sum;
}

uint64_t weighted_bits(const std::vector<uint32_t>& freq, const std::vector<uint8_t>& lengths) {
    uint64_t bits = 0;
    for (size_t s = 0; s < freq.size(); ++s) bits += uint64_t{freq[s]} * lengths[s];
    return bits;
}

std::vector<uint8_t> lengths_for(const std::vector<uint32_t>& freq, int limit) {
    std::vector<uint8_t> lengths(freq.size());
    nax::build_code_lengths(freq.data(), static_cast<int>(freq.size()), limit, lengths.data());
    return lengths;
}

struct LengthCase {
    const char* name;
    std::vector<uint32_t> freq;
    int limit;
    std::vector<uint8_t> expected;
};

const LengthCase kLengthCases[] = {
    {"two_symbols", {0, 5, 0, 1}, 16, {0, 1, 0, 1}},
    {"unused_symbols_get_zero", {3, 0, 3, 3, 3}, 16, {2, 0, 2, 2, 2}},
    {"equal_counts_fill_evenly", {1, 1, 1, 1, 1, 1, 1, 1}, 16, {3, 3, 3, 3, 3, 3, 3, 3}},
    // Unlimited this is 1, 2, 3, 4, 4; the limit of 3 costs one bit.
    {"limit_reshapes_the_tree", {16, 8, 4, 2, 1}, 3, {1, 3, 3, 3, 3}},
    // As many symbols as the limit allows: all of length 2.
    {"limit_exactly_full", {100, 10, 1, 1}, 2, {2, 2, 2, 2}},
    // Counts that differ above their low byte, and in their third byte
    // only: 5, 0x100, 0x101, 0x10000 is the order, not that of low bytes.
    {"counts_ordered_by_every_byte", {0x10000, 0x100, 0x101, 5}, 16, {1, 3, 2, 3}},
};

class CodeLengths : public ::testing::TestWithParam<LengthCase> {};

TEST_P(CodeLengths, GiveTheOptimalCompleteCode) {
    const LengthCase& c = GetParam();
    std::vector<uint8_t> lengths = lengths_for(c.freq, c.limit);
    EXPECT_EQ(lengths, c.expected);
    EXPECT_EQ(kraft_sum(lengths, c.limit), uint64_t{1} << c.limit);
}

INSTANTIATE_TEST_SUITE_P(Cases, CodeLengths, ::testing::ValuesIn(kLengthCases),
                         [](const ::testing::TestParamInfo<LengthCase>& p) { return std::string(p.param.name); });

std::vector<uint32_t> fibonacci(int n) {
    std::vector<uint32_t> f = {1, 1};
    while (static_cast<int>(f.size()) < n) f.push_back(f[f.size() - 1] + f[f.size() - 2]);
    return f;
}

// Fibonacci counts make the deepest possible Huffman tree: one level per
// symbol.  With 30 symbols the plain code would need 29 bits.
TEST(CodeLengthLimit, FibonacciCountsStayWithinSixteenBitsAndComplete) {
    std::vector<uint32_t> freq = fibonacci(30);
    std::vector<uint8_t> unlimited = lengths_for(freq, 30);
    ASSERT_EQ(*std::max_element(unlimited.begin(), unlimited.end()), 29) << "the fixture must need the limit";
    std::vector<uint8_t> limited = lengths_for(freq, 16);
    EXPECT_LE(*std::max_element(limited.begin(), limited.end()), 16);
    EXPECT_EQ(kraft_sum(limited, 16), uint64_t{1} << 16);
    // Package-merge is optimal under the limit: no limited code with a
    // shorter total exists, so moving any one length by one cannot help.
    const uint64_t best = weighted_bits(freq, limited);
    for (size_t a = 0; a < limited.size(); ++a)
        for (size_t b = 0; b < limited.size(); ++b) {
            if (a == b || limited[a] <= 1 || limited[b] >= 16) continue;
            std::vector<uint8_t> moved = limited;
            --moved[a];
            ++moved[b];
            if (kraft_sum(moved, 16) <= uint64_t{1} << 16) {
                EXPECT_GE(weighted_bits(freq, moved), best);
            }
        }
}

// One set of counts built under falling limits and back, as the header's
// pre-code is: each limit's code is the one asked for alone.
TEST(CodeLengthLimit, OneBuilderGivesEveryLimitsCode) {
    const std::vector<uint32_t> freq = fibonacci(19);
    const nax::CodeLengths builder(freq.data(), static_cast<int>(freq.size()));
    for (int limit : {16, 9, 6, 5, 18, 7}) {
        SCOPED_TRACE("limit " + std::to_string(limit));
        std::vector<uint8_t> lengths(freq.size());
        builder.build(limit, lengths.data());
        EXPECT_EQ(lengths, lengths_for(freq, limit));
        EXPECT_LE(*std::max_element(lengths.begin(), lengths.end()), limit);
        EXPECT_EQ(kraft_sum(lengths, 18), uint64_t{1} << 18);
    }
}

// Literals with Fibonacci counts, shuffled: the literal code needs the
// limit at every level, and the decoder must still read it.
TEST(CodeLengthLimit, FibonacciDistributedBytesDecode) {
    std::vector<uint32_t> freq = fibonacci(24);
    Bytes data;
    for (size_t s = 0; s < freq.size(); ++s) data.insert(data.end(), freq[s], static_cast<uint8_t>(s * 10));
    std::shuffle(data.begin(), data.end(), std::mt19937(11));
    for (int level : {1, 4, 7, 9}) {
        SCOPED_TRACE("level " + std::to_string(level));
        EXPECT_TRUE(ctest::decodes_to(nax::compress(data, level), data));
    }
}

// The decoder's code: shorter codes take the smaller values and, within a
// length, the highest symbol the smallest; bits are sent most significant
// first, so the writer holds them reversed.
TEST(Codes, FollowTheDecodersOrder) {
    const uint8_t lengths[5] = {2, 2, 2, 3, 3};
    uint16_t codes[5];
    nax::build_codes(lengths, 5, codes);
    // First bit first: 2 = 00, 1 = 01, 0 = 10, 4 = 110, 3 = 111.
    EXPECT_EQ(codes[2], 0b00);
    EXPECT_EQ(codes[1], 0b10);
    EXPECT_EQ(codes[0], 0b01);
    EXPECT_EQ(codes[4], 0b011);
    EXPECT_EQ(codes[3], 0b111);
}

// A part coded apart joins right behind the last bit, whatever the bits
// either holds short of a whole byte: the chunks of the best levels join so.
TEST(BitJoin, AppendedBitsFollowWithoutAGap) {
    for (int held : {0, 3, 7})
        for (int tail : {0, 1, 5}) {
            SCOPED_TRACE(std::to_string(held) + " bits held, " + std::to_string(tail) + " behind the part");
            nax::BitWriter whole, front, part;
            whole.put(0x5A, held);
            front.put(0x5A, held);
            for (uint32_t v : {0xC3u, 0x01u, 0xFFu, 0x80u}) {
                whole.put(v, 8);
                part.put(v, 8);
            }
            whole.put(0x15, tail);
            part.put(0x15, tail);
            front.append(part);
            EXPECT_EQ(front.bits_written(), whole.bits_written());
            EXPECT_EQ(front.finish(), whole.finish());
        }
}

std::vector<nax::Symbol> parse_of(const Bytes& data) {
    // A simple parse: literals, and a match wherever the previous 8 bytes
    // repeat at distance 8.
    std::vector<nax::Symbol> out;
    for (size_t i = 0; i < data.size();) {
        size_t len = 0;
        while (i >= 8 && i + len < data.size() && len < 256 && data[i + len] == data[i + len - 8]) ++len;
        if (len >= 3) {
            out.push_back(nax::match_symbol(static_cast<int>(len), 8));
            i += len;
        } else {
            out.push_back(nax::literal_symbol(data[i++]));
        }
    }
    return out;
}

struct PricingCase {
    const char* name;
    std::vector<nax::Symbol> symbols;
};

// block_bits must be the exact size of what write_block writes, or block
// splits are priced wrong.
TEST(BlockPricing, PriceIsTheWrittenSize) {
    const PricingCase cases[] = {
        {"no_symbols", {}},
        {"one_literal", {nax::literal_symbol(0x41)}},
        {"only_literal_255", {nax::literal_symbol(255), nax::literal_symbol(255)}},
        {"one_match", {nax::literal_symbol(1), nax::match_symbol(256, 1)}},
        {"farthest_match", {nax::match_symbol(3, 32767), nax::match_symbol(256, 32767)}},
        {"text", parse_of(ctest::word_text(20000, 12))},
        {"random", parse_of(ctest::random_bytes(5000, 13))},
    };
    for (const PricingCase& c : cases) {
        SCOPED_TRACE(c.name);
        nax::BitWriter out;
        out.put(0, 1);
        nax::write_block(out, c.symbols.data(), c.symbols.size(), true);
        nax::BlockStats stats;
        stats.add(c.symbols.data(), c.symbols.size());
        EXPECT_EQ(out.bits_written(), 1 + nax::block_bits(stats));
    }
}

TEST(BlockSplit, CutsWhereTheStatisticsChangeAndNowhereElse) {
    // Two halves with disjoint literals: one code each saves far more than
    // a header costs.  The change lies on the grid of 4096-symbol segments.
    std::vector<nax::Symbol> symbols;
    std::mt19937 rng(14);
    for (int i = 0; i < 40960; ++i) symbols.push_back(nax::literal_symbol(static_cast<uint8_t>(rng() % 16)));
    for (int i = 0; i < 40960; ++i) symbols.push_back(nax::literal_symbol(static_cast<uint8_t>(128 + rng() % 64)));
    EXPECT_EQ(nax::split_blocks(symbols.data(), symbols.size(), 4096), (std::vector<size_t>{40960, 81920}));
    symbols.resize(40000);
    EXPECT_EQ(nax::split_blocks(symbols.data(), symbols.size(), 4096), (std::vector<size_t>{40000}));
    EXPECT_EQ(nax::split_blocks(nullptr, 0, 4096), (std::vector<size_t>{0})) << "one empty block";
}

TEST(BlockSplit, AShortRunOfOtherSymbolsIsCutOutOnBothSides) {
    // Merges are taken best first: the alike segments on either side join
    // up before any of them pays for taking in the odd run in the middle.
    std::vector<nax::Symbol> symbols;
    std::mt19937 rng(15);
    auto add = [&](int count, int first, int spread) {
        for (int i = 0; i < count; ++i)
            symbols.push_back(nax::literal_symbol(static_cast<uint8_t>(first + static_cast<int>(rng() % spread))));
    };
    add(20480, 0, 16);
    add(2048, 128, 64);
    add(20480, 0, 16);
    EXPECT_EQ(nax::split_blocks(symbols.data(), symbols.size(), 1024), (std::vector<size_t>{20480, 22528, 43008}));
}

}  // namespace
