// build_precode_table against build_table: the same result and lookup for
// every pre-code set, and nothing else written unless a code is longer than
// the lookup.
#include "decoder/precode_table.h"

#include <gtest/gtest.h>

#include <vector>

#include "decoder/decode_table.h"
#include "decoder/work_area.h"
#include "decoder_test_support.h"

namespace {

namespace wa = work_area;

// A work area filled with 0xA5, so that a stray write shows up, with the pre-code lengths in
// place. Missing lengths are padded with zeros; there must be no more than kPrecodeSymbols of
// them, as the copy does not check.
std::vector<uint8_t> area_with(const std::vector<uint8_t>& lengths) {
    std::vector<uint8_t> area(dtest::kWorkAreaSize, 0xA5);
    std::vector<uint8_t> all(wa::kPrecodeSymbols, 0);
    std::copy(lengths.begin(), lengths.end(), all.begin());
    std::copy(all.begin(), all.end(), area.begin() + wa::kPrecodeLengths);
    return area;
}

// Result 0 means a complete code and 1 a refused one: 2 2 2 3 3 fills 3/4 + 2/8 = 1, 2 2 2 only
// 3/4, and 1 2 2 3 comes to 9/8. The incomplete set with a 9-bit code is not handed on, so its
// refusal must come before anything outside the lookup is written.
TEST(PrecodeTableTest, MatchesBuildTable) {
    const struct {
        const char* name;
        std::vector<uint8_t> lengths;
        uint16_t result;
        bool handed_on;  // a code longer than 8 bits: build_table builds it
    } cases[] = {
        {"two codes of 1 bit", {0, 1, 0, 1}, 0, false},
        {"2 2 2 3 3", {2, 2, 2, 3, 3}, 0, false},
        {"a typical pre-code", {4, 0, 6, 5, 6, 4, 3, 3, 3, 3, 3, 4, 5, 5, 5, 6, 6, 0, 0}, 0, false},
        {"lengths 1 to 8 and 8", {1, 2, 3, 4, 5, 6, 7, 8, 8}, 0, false},
        {"lengths 3 to 8", {3, 3, 3, 3, 3, 3, 4, 4, 5, 5, 6, 6, 7, 8, 8, 6}, 0, false},
        {"lengths above 16 count as none", {1, 17, 20, 255, 1}, 0, false},
        {"a 9-bit code", {1, 2, 3, 4, 5, 6, 7, 8, 9, 9}, 0, true},
        {"16-bit codes", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 16}, 0, true},
        {"all zero", {}, 1, false},
        {"one code", {0, 0, 5}, 1, false},
        {"incomplete", {2, 2, 2}, 1, false},
        {"over-full", {1, 2, 2, 3}, 1, false},
        {"incomplete with a 9-bit code", {1, 2, 3, 4, 5, 6, 7, 8, 9}, 1, false},
    };
    // The lookup is the kLookupSize bytes that end where the table begins.
    const size_t lookup = wa::kPrecodeTable - wa::kLookupSize;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> plain = area_with(c.lengths);
        // Copied before either builder runs, so both start from the same bytes.
        std::vector<uint8_t> quick = plain;
        ASSERT_EQ(build_table(plain.data(), wa::kPrecodeSymbols, wa::kPrecodeLengths, wa::kPrecodeTable), c.result);
        ASSERT_EQ(build_precode_table(quick.data()), c.result);
        const std::vector<uint8_t> untouched = area_with(c.lengths);
        // Otherwise the lookup is all it writes.
        for (size_t i = 0; i < quick.size(); ++i) {
            const bool in_lookup = i >= lookup && i < wa::kPrecodeTable;
            // Inside the lookup the two builders must agree even for a refused code. Outside it
            // they must agree if the code was handed on; otherwise the bytes must be as they were
            // before the call.
            ASSERT_EQ(quick[i], c.handed_on || in_lookup ? plain[i] : untouched[i]) << i;
        }
    }
}

}  // namespace
