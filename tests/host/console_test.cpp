#include <gtest/gtest.h>

#include <cstring>

#include "platform/console.h"
#include "support/test_support.h"

namespace {

uint16_t g_value;
void print_value() { print_decimal(g_value); }

TEST(Console, PrintDecimalHasNoPaddingOrLeadingZeros) {
    const struct {
        uint16_t value;
        const char* text;
    } cases[] = {{0, "0"}, {7, "7"}, {10, "10"}, {100, "100"}, {65535, "65535"}};
    for (const auto& c : cases) {
        g_value = c.value;
        EXPECT_EQ(test::capture_console(print_value), c.text) << c.value;
    }
}

TEST(Console, ClearLineIsCrSeventyNineBlanksCr) {
    EXPECT_EQ(test::capture_console(clear_line), "\r" + std::string(79, ' ') + "\r");
}

TEST(Console, BannerIsStoredScrambledAndStopsAtItsEndByte) {
    const std::string text = test::banner();
    const uint8_t* stored = stored_banner();
    // The plain text is not in the stored form.
    EXPECT_NE(std::memcmp(stored, text.data(), text.size()), 0);
    for (size_t i = 0; i < text.size(); ++i)
        EXPECT_EQ(unscramble_banner_byte(stored[i]), static_cast<uint8_t>(text[i])) << i;
    EXPECT_EQ(unscramble_banner_byte(stored[text.size()]), 0);
    EXPECT_EQ(test::capture_console(print_banner), text);
}

TEST(Console, CopyStringReturnsPositionBehindTheNul) {
    char buffer[16];
    std::memset(buffer, 'x', sizeof buffer);
    char* end = copy_string(buffer, "");
    EXPECT_EQ(end, buffer + 1);
    EXPECT_EQ(buffer[0], 0);
    EXPECT_EQ(buffer[1], 'x');

    end = copy_string(buffer, "GAMES");
    EXPECT_EQ(end, buffer + 6);
    // A caller appends a component over the NUL.
    end[-1] = '\\';
    copy_string(end, "DOOM");
    EXPECT_STREQ(buffer, "GAMES\\DOOM");
}

}  // namespace
