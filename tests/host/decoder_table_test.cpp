// build_table and decode_symbol on a bare work area: lookup entries and node
// arrays entry by entry, rejected sets, and tree walks.
#include <gtest/gtest.h>

#include "decoder/decode_table.h"
#include "decoder/work_area.h"
#include "decoder_test_support.h"

namespace {

using dtest::Bytes;
namespace wa = work_area;

constexpr uint16_t kBase = wa::kLiteralTable;

class TableTest : public ::testing::Test {
protected:
    std::vector<uint8_t> area = std::vector<uint8_t>(dtest::kWorkAreaSize, 0xA5);

    uint16_t build(const std::vector<uint8_t>& lengths) {
        std::copy(lengths.begin(), lengths.end(), area.begin() + wa::kCodeLengths);
        return build_table(area.data(), static_cast<uint16_t>(lengths.size()), wa::kCodeLengths, kBase);
    }
    uint16_t entry(unsigned index) const {
        return wa::load16(area.data(), static_cast<uint16_t>(kBase - 0x200 + 2 * index));
    }
    int16_t slot(unsigned index) const {
        return static_cast<int16_t>(wa::load16(area.data(), static_cast<uint16_t>(kBase + 2 * index)));
    }
    // Puts `bytes` in the input buffer as the whole rest of the input (the
    // ReadCallback counts as having ended, so it is never called).
    void set_input(const Bytes& bytes) {
        std::copy(bytes.begin(), bytes.end(), area.begin() + wa::kInputBuffer);
        wa::store16(area.data(), wa::kInputPosition, wa::kInputBuffer);
        wa::store16(area.data(), wa::kInputEnd, static_cast<uint16_t>(wa::kInputBuffer + bytes.size()));
        wa::store8(area.data(), wa::kEndOfInput, 1);
        wa::store8(area.data(), wa::kInputOverrun, 0);
    }
    // Encodes every symbol that has a code, one after another, and decodes
    // them back, checking that each takes exactly its own bits.
    void expect_all_symbols_decode(const std::vector<uint8_t>& lengths) {
        const dtest::Code code = dtest::make_code(lengths);
        dtest::BitWriter w;
        std::vector<uint16_t> symbols;
        for (uint16_t s = 0; s < lengths.size(); ++s) {
            if (lengths[s] == 0 || lengths[s] > 16) continue;
            w.code(code.values[s], lengths[s]);
            symbols.push_back(s);
        }
        w.field(0x5A5, 12);  // behind the last code
        set_input(w.finish());
        BitReader reader{0, 0};
        for (uint16_t s : symbols) ASSERT_EQ(decode_symbol(area.data(), reader, kBase), s);
        EXPECT_EQ(read_bits(area.data(), reader, 12), 0x5A5);
    }
};

TEST_F(TableTest, TwoCodesOfOneBit) {
    ASSERT_EQ(build({0, 1, 0, 1}), 0);
    for (unsigned i = 0; i < 256; ++i) EXPECT_EQ(entry(i), i % 2 ? 0x0801 : 0x0803) << i;
    EXPECT_EQ(slot(0), 2);
    EXPECT_EQ(slot(1), -3);
    EXPECT_EQ(slot(2), -1);
}

TEST_F(TableTest, LookupAndNodeArrayOfTwoTwoTwoThreeThree) {
    ASSERT_EQ(build({2, 2, 2, 3, 3}), 0);
    for (unsigned i = 0; i < 256; ++i) {
        uint16_t expected = 0;
        switch (i % 4) {
            case 0:
                expected = 0x1002;
                break;
            case 1:
                expected = 0x1000;
                break;
            case 2:
                expected = 0x1001;
                break;
            case 3:
                expected = i % 8 == 3 ? 0x1804 : 0x1803;
                break;
        }
        EXPECT_EQ(entry(i), expected) << i;
    }
    const int16_t nodes[] = {2, 6, 10, -2, -1, 0, 14, -4, -3};
    for (unsigned i = 0; i < 9; ++i) EXPECT_EQ(slot(i), nodes[i]) << i;
    expect_all_symbols_decode({2, 2, 2, 3, 3});
}

TEST_F(TableTest, SixteenBitCodesWalkTheTree) {
    std::vector<uint8_t> lengths;
    for (uint8_t l = 1; l <= 16; ++l) lengths.push_back(l);
    lengths.push_back(16);
    ASSERT_EQ(build(lengths), 0);
    EXPECT_GE(entry(0xFF), 0xF800);  // eight 1-bits lead into the tree
    const dtest::Code code = dtest::make_code(lengths);
    EXPECT_EQ(code.values[15], 0xFFFFu);
    EXPECT_EQ(code.values[16], 0xFFFEu);
    expect_all_symbols_decode(lengths);
}

TEST_F(TableTest, NineBitCodesAndSymbolZeroInTheTree) {
    // Symbols 0 and 1 have the two 9-bit codes, so symbol 0 is read from a
    // slot holding 0.
    const std::vector<uint8_t> lengths = {9, 9, 1, 2, 3, 4, 5, 6, 7, 8};
    ASSERT_EQ(build(lengths), 0);
    EXPECT_EQ(entry(0xFF) & 0xF800, 0xF800);
    EXPECT_LT(entry(0xFF) & 0x7FF, 0x800);
    expect_all_symbols_decode(lengths);
}

TEST_F(TableTest, EveryLengthMixDecodes) {
    // A full literal/slot code, a full length code, and a 19-symbol set with
    // lengths 1 to 16 and leaves on both sides of the 8-bit lookup.
    ASSERT_EQ(build(dtest::full_literal_lengths()), 0);
    expect_all_symbols_decode(dtest::full_literal_lengths());
    ASSERT_EQ(build(dtest::full_length_lengths()), 0);
    expect_all_symbols_decode(dtest::full_length_lengths());
    const std::vector<uint8_t> mixed = {3, 3, 3, 3, 3, 3, 3, 5, 5, 5, 6, 7, 8, 9, 10, 12, 12, 12, 12};
    ASSERT_EQ(build(mixed), 0);
    expect_all_symbols_decode(mixed);
}

TEST_F(TableTest, LengthsAbove16CountAsNone) {
    ASSERT_EQ(build({1, 0, 1}), 0);
    const std::vector<uint8_t> plain(area.begin() + kBase - 0x200, area.begin() + kBase + 6);
    area.assign(area.size(), 0xA5);
    ASSERT_EQ(build({1, 20, 1}), 0);
    EXPECT_EQ(std::vector<uint8_t>(area.begin() + kBase - 0x200, area.begin() + kBase + 6), plain);
    ASSERT_EQ(build({1, 17, 255, 1}), 0);
}

TEST_F(TableTest, IncompleteAndOverfullSetsAreRejectedAndChangeNoTable) {
    const struct {
        const char* name;
        std::vector<uint8_t> lengths;
    } cases[] = {
        {"all zero", std::vector<uint8_t>(19, 0)},
        {"all 17 and above", {17, 20, 255}},
        {"one code of 1 bit", {0, 1, 0}},
        {"one code of 5 bits", {0, 0, 5}},
        {"three codes of 1 bit", {1, 1, 1}},
        {"incomplete", {2, 2, 2}},
        {"over-full", {1, 2, 2, 3}},
        {"one 16-bit code short", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}},
        {"one 16-bit code over", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 16, 16}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        area.assign(area.size(), 0xA5);
        EXPECT_EQ(build(c.lengths), 1);
        for (size_t i = kBase - 0x200; i < kBase + 0x440; ++i) ASSERT_EQ(area[i], 0xA5) << i;
    }
}

TEST_F(TableTest, TreeWalkContinuesAcrossAReload) {
    // A 16-bit code read after `skip` bits: the walk empties the accumulator
    // at different steps and reloads 16 or 32 bits depending on what is left.
    std::vector<uint8_t> lengths;
    for (uint8_t l = 1; l <= 16; ++l) lengths.push_back(l);
    lengths.push_back(16);
    ASSERT_EQ(build(lengths), 0);
    const dtest::Code code = dtest::make_code(lengths);
    for (unsigned skip = 1; skip <= 16; ++skip) {
        for (unsigned tail_words = 0; tail_words <= 3; ++tail_words) {
            SCOPED_TRACE(testing::Message() << "skip " << skip << " tail " << tail_words);
            dtest::BitWriter w;
            w.field(0x1234 & ((1u << skip) - 1), skip);
            w.code(code.values[16], 16);
            w.code(code.values[15], 16);
            w.code(code.values[2], 3);
            for (unsigned i = 0; i < tail_words; ++i) w.field(0xBEEF, 16);
            set_input(w.finish());
            BitReader reader{0, 0};
            EXPECT_EQ(read_bits(area.data(), reader, static_cast<uint16_t>(skip)), 0x1234 & ((1u << skip) - 1));
            EXPECT_EQ(decode_symbol(area.data(), reader, kBase), 16);
            EXPECT_EQ(decode_symbol(area.data(), reader, kBase), 15);
            EXPECT_EQ(decode_symbol(area.data(), reader, kBase), 2);
            for (unsigned i = 0; i < tail_words; ++i) EXPECT_EQ(read_bits(area.data(), reader, 16), 0xBEEF);
        }
    }
}

}  // namespace
