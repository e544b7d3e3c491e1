// Text screens off DOS: the BIOS cell model, the VGA font and the PNG a
// screen is saved as.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "screen/screen_png.h"
#include "screen/text_screen.h"
#include "screen/vga_font.h"
#include "support/test_support.h"

namespace {

using nax::TextScreen;

// Reads the first 8 columns unless told otherwise, which is why the expected rows below are padded
// with blanks to 8 characters.
std::string row_text(const TextScreen& s, int row, int columns = 8) {
    std::string text;
    for (int c = 0; c < columns; ++c) text.push_back(static_cast<char>(s.cell(row, c).character));
    return text;
}

void teletype(TextScreen& s, const std::string& text) {
    for (char c : text) s.teletype(static_cast<uint8_t>(c));
}

// Both the characters and the cursor are checked, since a control code may change one without the
// other. After 80 characters the next one lands at the start of row 1 and leaves the cursor in
// column 1.
TEST(TextScreen, TeletypeRules) {
    const struct {
        const char* what;
        std::string text;
        std::string row0, row1;
        int row, column;
    } cases[] = {
        {"plain text advances", "AB", "AB      ", "        ", 0, 2},
        {"CR goes to the row's start", "AB\rC", "CB      ", "        ", 0, 1},
        {"LF goes down, keeping the column", "AB\nC", "AB      ", "  C     ", 1, 3},
        {"BS goes back within the row", "AB\bC", "AC      ", "        ", 0, 2},
        {"BS at the row's start stays", "\bA", "A       ", "        ", 0, 1},
        {"BEL leaves no mark", "A\aB", "AB      ", "        ", 0, 2},
        {"the 81st character wraps", std::string(80, 'x') + "y", "xxxxxxxx", "y       ", 1, 1},
    };
    for (const auto& c : cases) {
        TextScreen s;
        teletype(s, c.text);
        EXPECT_EQ(row_text(s, 0), c.row0) << c.what;
        EXPECT_EQ(row_text(s, 1), c.row1) << c.what;
        EXPECT_EQ(s.cursor_row(), c.row) << c.what;
        EXPECT_EQ(s.cursor_column(), c.column) << c.what;
    }
}

TEST(TextScreen, LeavingTheLastRowScrollsUpWithAGreyBlankRow) {
    TextScreen s;
    // Colours the whole first row without moving the cursor, so the row can be recognised after
    // the scroll.
    s.write_char_attr('#', 0x4E, 80);
    // From row 0, the first kRows - 1 line feeds reach the last row and the final one scrolls the
    // screen by a single row.
    for (int r = 0; r < TextScreen::kRows; ++r) teletype(s, "\n");
    // The first row scrolled away; the row that came in is blank grey.
    EXPECT_EQ(s.cell(0, 0).character, ' ');
    EXPECT_EQ(s.cursor_row(), TextScreen::kRows - 1);
    EXPECT_EQ(s.cell(TextScreen::kRows - 1, 0).attribute, 0x07);

    // A second screen without a scroll, where the coloured row is still there to be written over.
    TextScreen t;
    t.write_char_attr('#', 0x4E, 80);
    teletype(t, "x\n");
    EXPECT_EQ(t.cell(0, 0).character, 'x');
    EXPECT_EQ(t.cell(0, 0).attribute, 0x4E);  // teletype writes in the cell's attribute
    EXPECT_EQ(t.cell(0, 79).character, '#');
    EXPECT_EQ(t.cell(0, 79).attribute, 0x4E);
}

TEST(TextScreen, WriteCharAttrCrossesRowsButStopsAtTheLastCell) {
    TextScreen s;
    // Puts the cursor in column 78, so four characters fill the last two cells of row 0 and the
    // first two of row 1.
    teletype(s, std::string(78, ' '));
    s.write_char_attr('Z', 0x1F, 4);
    EXPECT_EQ(s.cell(0, 78).character, 'Z');
    EXPECT_EQ(s.cell(1, 1).character, 'Z');
    EXPECT_EQ(s.cell(1, 2).character, ' ');
    EXPECT_EQ(s.cursor_column(), 78);  // the cursor stays
    // Line feeds keep the column, so the cursor reaches the last row at column 78 without a
    // scroll. Two cells are left there, and the count of 1000 must be cut to them.
    for (int r = 0; r < TextScreen::kRows - 1; ++r) teletype(s, "\n");
    s.write_char_attr('Q', 0x2F, 1000);
    EXPECT_EQ(s.cell(TextScreen::kRows - 1, 79).character, 'Q');
}

TEST(TextScreen, ScreenCommentPairsKeepControlGlyphsAndDropAnOddByte) {
    // A LF in a screen comment shows its glyph where it was written, and
    // moves the cursor down; an odd last byte is not shown.
    const uint8_t body[] = {'A', 0x1E, 0x0A, 0x2F, 'B', 0x4F, 'C'};
    // Trace: 'A' goes to (0,0), the LF glyph to (0,1) and the cursor drops to (1,1), 'B' goes
    // there and the cursor ends at (1,2). 'C' has no attribute byte and is dropped.
    TextScreen s;
    s.show_screen_comment(body, sizeof body);
    EXPECT_EQ(s.cell(0, 0).character, 'A');
    EXPECT_EQ(s.cell(0, 1).character, 0x0A);
    EXPECT_EQ(s.cell(0, 1).attribute, 0x2F);
    EXPECT_EQ(s.cell(1, 1).character, 'B');
    EXPECT_EQ(s.cell(1, 1).attribute, 0x4F);
    // The 160 blanks for the prompt start at the cursor, where 'C' is not.
    EXPECT_EQ(s.cursor_row(), 1);
    EXPECT_EQ(s.cursor_column(), 2);
    EXPECT_EQ(s.cell(1, 2).character, ' ');
    EXPECT_EQ(s.cell(1, 2).attribute, 0x07);

    // A whole 80x25 dump scrolls one row at its last cell.
    std::vector<uint8_t> full;
    // Each row gets a letter of its own, 'a' to 'y', so a shift of one row is visible: after the
    // scroll 'b' is on top and 'y' in row 23.
    for (int i = 0; i < 80 * 25; ++i) {
        full.push_back(static_cast<uint8_t>('a' + i / 80));
        full.push_back(0x1F);
    }
    TextScreen f;
    f.show_screen_comment(full.data(), full.size());
    EXPECT_EQ(f.cell(0, 0).character, 'b');
    EXPECT_EQ(f.cell(23, 0).character, 'a' + 24);
    // The row that scrolled in is grey and not 0x1F, the attribute of the dump.
    EXPECT_EQ(f.cell(24, 0).attribute, 0x07);
}

TEST(VgaFont, EveryPrintableCodeHasAGlyphOfItsOwn) {
    std::set<std::vector<uint8_t>> seen;
    // Codes 0 and 255 are outside the range and the space is skipped, because these three are
    // meant to be blank and would count as duplicates of each other; they are checked after the
    // loop.
    for (int code = 1; code < 255; ++code) {
        if (code == ' ') continue;
        const std::vector<uint8_t> glyph(nax::kVgaFont[code], nax::kVgaFont[code] + nax::kGlyphHeight);
        EXPECT_NE(glyph, std::vector<uint8_t>(nax::kGlyphHeight, 0)) << "code " << code << " is blank";
        // insert reports false for a glyph that is already in the set, so two codes with the same
        // picture fail here.
        EXPECT_TRUE(seen.insert(glyph).second) << "code " << code << " looks like another";
    }
    for (int blank : {0, 0x20, 0xFF})
        EXPECT_EQ(std::vector<uint8_t>(nax::kVgaFont[blank], nax::kVgaFont[blank] + 16), std::vector<uint8_t>(16, 0));
}

// Returns the pixels row by row, three bytes each with no padding, or an empty vector if the file
// cannot be opened or libpng reports an error.
std::vector<uint8_t> read_rgb_png(const std::string& path, int* width, int* height) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return {};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    std::vector<uint8_t> rgb;
    // libpng reports an error by jumping back to this point with a non-zero value, so the cleanup
    // for every later call stands here.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(f);
        return {};
    }
    png_init_io(png, f);
    png_read_info(png, info);
    *width = static_cast<int>(png_get_image_width(png, info));
    *height = static_cast<int>(png_get_image_height(png, info));
    EXPECT_EQ(png_get_color_type(png, info), PNG_COLOR_TYPE_RGB);
    rgb.resize(static_cast<size_t>(*width) * static_cast<size_t>(*height) * 3);
    // Each row is decoded straight into its place in the buffer, which was sized from the header
    // just read.
    for (int y = 0; y < *height; ++y) png_read_row(png, &rgb[static_cast<size_t>(y) * static_cast<size_t>(*width) * 3], nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(f);
    return rgb;
}

TEST(ScreenPng, EveryCellIsItsGlyphInItsColours) {
    // Every character in a spread of attributes, the blink bit among them.
    std::vector<uint8_t> body;
    // 24 rows and not 25: a full screen would scroll at its last cell, and the cells would no
    // longer be where they were written.
    for (int i = 0; i < 24 * 80; ++i) {
        const uint8_t c = static_cast<uint8_t>(i % 256);
        // BEL, BS, LF and CR do not advance the cursor as a character does, so they would shift
        // all the cells after them.
        body.push_back(c == 7 || c == 8 || c == 10 || c == 13 ? 'x' : c);
        // 37 is odd, so multiplying by it modulo 256 gives every attribute once in each run of 256
        // cells.
        body.push_back(static_cast<uint8_t>(i * 37 % 256));
    }
    TextScreen screen;
    screen.show_screen_comment(body.data(), body.size());
    test::TempDir dir;
    const std::string path = dir.file("screen.png");
    const std::vector<uint8_t> png = nax::rgb_png(nax::kScreenWidth, nax::kScreenHeight, nax::draw_text_screen(screen));
    ASSERT_FALSE(png.empty());
    test::write_file(path, png);
    int width = 0, height = 0;
    const std::vector<uint8_t> rgb = read_rgb_png(path, &width, &height);
    ASSERT_EQ(width, 640);
    ASSERT_EQ(height, 400);
    // Wrong pixels are counted and checked once, so a bad image gives one failure instead of up to
    // 256,000.
    int wrong = 0;
    for (int row = 0; row < 25; ++row)
        for (int column = 0; column < 80; ++column) {
            const nax::TextCell& cell = screen.cell(row, column);
            const uint8_t* fg = nax::kTextColours[cell.attribute & 15];
            // The background has three bits; bit 7 is blink and must not alter the colour, so 0x9F
            // is drawn like 0x1F.
            const uint8_t* bg = nax::kTextColours[(cell.attribute >> 4) & 7];
            for (int y = 0; y < 16; ++y)
                for (int x = 0; x < 8; ++x) {
                    // The highest bit of a glyph row is its leftmost pixel, hence 7 - x.
                    const bool on = (nax::kVgaFont[cell.character][y] >> (7 - x)) & 1;
                    const uint8_t* pixel = &rgb[((row * 16 + y) * 640 + column * 8 + x) * 3];
                    if (std::memcmp(pixel, on ? fg : bg, 3) != 0) ++wrong;
                }
        }
    EXPECT_EQ(wrong, 0);
}

}  // namespace
