// The screen of the web build: the BIOS video and VGA operations, and
// console output drawn as ANSI.SYS draws it, on one 80x25 cell model
// (screen/text_screen.h) that the page paints with the VGA font; pictures
// go to the page as palette and pixels.
//
// Console text takes the attribute that SGR sequences set, as ANSI.SYS
// writes it; a tab moves on to the next multiple of 8 in blanks, as DOS
// expands it.  Every other control character acts as the BIOS teletype
// makes it act.
#include "platform/web/web_screen.h"

#include <string.h>

#include "platform/platform.h"
#include "platform/web/web_page.h"
#include "screen/text_screen.h"

namespace {

struct Screen {
    nax::TextScreen text;
    bool picture_mode = false;
    uint8_t palette[kPaletteBytes] = {};
    uint8_t text_attribute = kAnsiDefaultAttribute;
    int saved_row = 0;
    int saved_column = 0;
};

Screen g_screen;

uint16_t clamp(uint16_t value, uint16_t low, uint16_t high) { return value < low ? low : value > high ? high : value; }

// Blanks in the console's attribute over cells [from, to) of the screen,
// counted row by row; the cursor stays.
void erase_cells(int from, int to) {
    nax::TextScreen& s = g_screen.text;
    const int row = s.cursor_row();
    const int column = s.cursor_column();
    if (to > from) {
        s.set_cursor(from / nax::TextScreen::kColumns, from % nax::TextScreen::kColumns);
        s.write_char_attr(' ', g_screen.text_attribute, static_cast<uint16_t>(to - from));
    }
    s.set_cursor(row, column);
}

void console_text(uint8_t c) {
    nax::TextScreen& s = g_screen.text;
    switch (c) {
        case '\a':
        case '\b':
        case '\n':
        case '\r':
            s.teletype(c);
            return;
        case '\t':
            do {
                console_text(' ');
            } while (s.cursor_column() % 8 != 0);
            return;
        default:
            s.write_char_attr(c, g_screen.text_attribute, 1);
            s.teletype(c);
    }
}

}  // namespace

void web_screen_reset() { g_screen = Screen{}; }

void web_console_action(const AnsiAction& a) {
    nax::TextScreen& s = g_screen.text;
    constexpr int kColumns = nax::TextScreen::kColumns;
    constexpr int kRows = nax::TextScreen::kRows;
    const uint16_t n = ansi_param(a, 0, 1);
    const int row = s.cursor_row();
    const int column = s.cursor_column();
    const int at = row * kColumns + column;
    switch (a.op) {
        case AnsiOp::text:
            console_text(a.byte);
            return;
        case AnsiOp::sgr:
            g_screen.text_attribute = ansi_sgr_attribute(g_screen.text_attribute, a);
            return;
        case AnsiOp::cursor_position:
            s.set_cursor(clamp(n, 1, kRows) - 1, clamp(ansi_param(a, 1, 1), 1, kColumns) - 1);
            return;
        case AnsiOp::cursor_up:
            s.set_cursor(row - n, column);
            return;
        case AnsiOp::cursor_down:
            s.set_cursor(row + n, column);
            return;
        case AnsiOp::cursor_forward:
            s.set_cursor(row, column + n);
            return;
        case AnsiOp::cursor_back:
            s.set_cursor(row, column - n);
            return;
        case AnsiOp::save_cursor:
            g_screen.saved_row = row;
            g_screen.saved_column = column;
            return;
        case AnsiOp::restore_cursor:
            s.set_cursor(g_screen.saved_row, g_screen.saved_column);
            return;
        case AnsiOp::erase_display: {
            const uint16_t part = ansi_param(a, 0, 0);
            if (part == 0) erase_cells(at, kRows * kColumns);
            if (part == 1) erase_cells(0, at + 1);
            if (part == 2) {
                erase_cells(0, kRows * kColumns);
                s.set_cursor(0, 0);
            }
            return;
        }
        case AnsiOp::erase_line: {
            const uint16_t part = ansi_param(a, 0, 0);
            if (part == 0) erase_cells(at, (row + 1) * kColumns);
            if (part == 1) erase_cells(row * kColumns, at + 1);
            if (part == 2) erase_cells(row * kColumns, (row + 1) * kColumns);
            return;
        }
    }
}

void web_screen_show() {
    if (g_screen.picture_mode) return;  // the page keeps the picture it was given
    uint8_t cells[nax::TextScreen::kRows * nax::TextScreen::kColumns * 2];
    for (int r = 0; r < nax::TextScreen::kRows; ++r)
        for (int c = 0; c < nax::TextScreen::kColumns; ++c) {
            const nax::TextCell& cell = g_screen.text.cell(r, c);
            cells[2 * (r * nax::TextScreen::kColumns + c)] = cell.character;
            cells[2 * (r * nax::TextScreen::kColumns + c) + 1] = cell.attribute;
        }
    page_text_screen(cells, g_screen.text.cursor_row(), g_screen.text.cursor_column());
}

// ---- the video operations ------------------------------------------------------

void set_video_mode(uint8_t mode) {
    g_screen.text = nax::TextScreen{};
    g_screen.picture_mode = mode == kVideoModePicture;
    memset(g_screen.palette, 0, sizeof g_screen.palette);
}

void write_char_attr(uint8_t character, uint8_t attribute, uint16_t count) {
    if (!g_screen.picture_mode) g_screen.text.write_char_attr(character, attribute, count);
}

void teletype_char(uint8_t character) {
    if (!g_screen.picture_mode) g_screen.text.teletype(character);
}

void set_palette(const uint8_t* rgb) { memcpy(g_screen.palette, rgb, kPaletteBytes); }

void copy_to_video_memory(FarPtr pixels) {
    if (g_screen.picture_mode) page_picture(g_screen.palette, pixels.address);
}
