/*
 * Checks the text that the console routines put out, byte for byte, and the string copy that
 * callers use to build paths. Each printing test runs a routine under test::capture_console and
 * compares what it returns with the expected text. Routines that need an argument get it through a
 * file-level variable, set just before the capture. The banner test also compares the stored bytes
 * with the plain text, one at a time.
 */
#include "platform/console.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/messages.h"
#include "platform/platform.h"
#include "startup/stub_settings.h"
#include "support/test_support.h"

namespace {

// Carries the argument for print_value, since the function handed to capture_console takes none;
// set it before each capture.
uint16_t g_value;
void print_value() { print_decimal(g_value); }

TEST(Console, PrintDecimalHasNoPaddingOrLeadingZeros) {
    // Zero must still give one digit, 10 and 100 must keep the zeros behind their first digit, and
    // 65535 is the largest uint16_t.
    const struct {
        uint16_t value;
        const char* text;
    } cases[] = {{0, "0"}, {7, "7"}, {10, "10"}, {100, "100"}, {65535, "65535"}};
    for (const auto& c : cases) {
        g_value = c.value;
        EXPECT_EQ(test::capture_console(print_value), c.text) << c.value;
    }
}

const char* g_message;
void print_message() { print_string(g_message); }

// Every fixed text, printed whole: a stray '$' inside one would cut it
// short, a changed blank or line end would show in no other test of the
// rarer messages.
TEST(Console, MessagesArePrintedWhole) {
    const struct {
        const char* message;
        // A std::string, so that blank_prompt can be joined from its 25 blanks and size() serves
        // the length check below.
        std::string text;
    } cases[] = {
        {msg::cannot_open_archive, "Cannot open archive!\r\n"},
        {msg::bad_archive, "Bad archive!\r\n"},
        {msg::unknown_method, "Unknown method!\r\n"},
        {msg::not_enough_memory, "Not enough memory!\a"},
        {msg::error_unpacking_directory, "Error unpacking directory!\r\n"},
        {msg::no_files_found, "No files found!\r\n"},
        {msg::moving, "Moving."},
        {msg::unpack_error, "Unpack error!\r\n"},
        {msg::ok, "OK.\r\n"},
        {msg::of, " of "},
        {msg::files, " files.\r\n"},
        {msg::next_moving, "\r\nMoving."},
        {msg::rep_read_error, "<REP:Read-error!>"},
        {msg::rep_write_error, "<REP:Write-error!>"},
        {msg::cannot_write_file, "  Cannot write file\r\n"},
        {msg::write_failed, "Write error!\r\n"},
        {msg::extracting, "Extracting \""},
        {msg::extracting_end, "\" ."},
        {msg::file_exists, " File exists, overwrite? (Y/N/A)"},
        {msg::file_skipped, " File skipped\r\n"},
        {msg::overwrite, " Overwrite"},
        {msg::cannot_create_file, "  Cannot create file\r\n"},
        {msg::error_unpacking_comment, "Error unpacking COMMENT!\r\n"},
        {msg::press_any_key, "\r\nPress any key to continue"},
        {msg::blank_prompt, "\r" + std::string(25, ' ') + "\r"},
        {msg::unknown_comment_type, "Unknown comment type!\r\n"},
        {msg::not_enough_mem_drr, "Not enough mem for DRR-check\r\n"},
        {msg::read_error, "READ ERROR!\r\n"},
        {msg::wrong_sector, "WRONG SECTOR, AREA: "},
        {msg::too_many_wrong, "TOO MANY WRONG SECTOR IN SAME AREA!\r\n"},
        {msg::drr_damaged, "WARNING! DRR damaged! Continue/Unpack/Quit ?"},
        {msg::drr_ok, "Ok.\r\n"},
        {msg::bad_sectors, "Bad sector(s) found!  Overwrite?"},
        {msg::crc_error, " CRC error!"},
        {msg::bad_drr, "DRR unusable!\r\n"},
        {msg::write_error, "WRITE ERROR!"},
    };
    for (const auto& c : cases) {
        g_message = c.message;
        EXPECT_EQ(test::capture_console(print_message), c.text) << c.text;
        // The one extra character is the closing '$', which is stored but not printed: "OK.\r\n"
        // prints 5 characters and is stored as 6.
        EXPECT_EQ(std::strlen(c.message), c.text.size() + 1) << c.text << ": nothing behind the '$'";
    }
}

TEST(Console, ClearLineIsCrSeventyNineBlanksCr) {
    EXPECT_EQ(test::capture_console(clear_line), "\r" + std::string(79, ' ') + "\r");
}

TEST(Console, BannerIsStoredScrambledAndStopsAtItsEndByte) {
    const std::string text = test::banner();
    const StubSettings& settings = stub_settings();
    const uint8_t* stored = settings.banner;
    // The plain text is not in the stored form.
    EXPECT_NE(std::memcmp(stored, text.data(), text.size()), 0);
    // The cast keeps characters above 127 from turning negative where char is signed, which would
    // make equal bytes compare unequal.
    for (size_t i = 0; i < text.size(); ++i)
        EXPECT_EQ(unscramble_banner_byte(settings, stored[i]), static_cast<uint8_t>(text[i])) << i;
    // The end byte is the one that unscrambles to 0, so the end is found only after unscrambling.
    EXPECT_EQ(unscramble_banner_byte(settings, stored[text.size()]), 0);
    EXPECT_EQ(test::capture_console(print_banner), text);
}

TEST(Console, CopyStringReturnsPositionBehindTheNul) {
    char buffer[16];
    // The filler makes a write past the NUL visible: after copying "", buffer[1] must still be
    // 'x'.
    std::memset(buffer, 'x', sizeof buffer);
    char* end = copy_string(buffer, "");
    EXPECT_EQ(end, buffer + 1);
    EXPECT_EQ(buffer[0], 0);
    EXPECT_EQ(buffer[1], 'x');

    end = copy_string(buffer, "GAMES");
    EXPECT_EQ(end, buffer + 6);
    // A caller appends a component over the NUL.
    end[-1] = '\\';
    // "GAMES" fills 0 to 4 and the backslash replaces its NUL at 5, so "DOOM" starts at 6 and ends
    // with a NUL at 10, within the 16 bytes.
    copy_string(end, "DOOM");
    EXPECT_STREQ(buffer, "GAMES\\DOOM");
}

}  // namespace
