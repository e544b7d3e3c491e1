// The BIOS video and VGA operations on the host, and the terminal side of
// console output.
//
// When standard output is a terminal, text is code page 437: bytes above
// 0x7F and control characters that DOS shows as glyphs become the matching
// Unicode characters (UTF-8), so box drawing looks as on DOS.  Console
// output is read as ANSI.SYS reads it (ansi/ansi_parser.h): colours, cursor
// moves, save and restore and erasing are drawn with the terminal's own
// sequences, and every other escape sequence is dropped, so no archive
// byte reaches the terminal as a sequence of its own.  Screen comments
// keep their colours through ANSI colour codes taken from the attribute
// byte; a picture is drawn with 24-bit colour half-block characters on the
// terminal's alternate screen, which is left again when text mode returns.
//
// When standard output is not a terminal, print_char output passes as raw
// bytes (a transcript compares byte for byte with DOS), the ANSI.SYS
// sequences among them as they came; the escape sequences that ANSI.SYS
// does not act on are dropped there too, so that output piped on to a
// terminal cannot set its title, switch its modes or make it answer.  The video
// operations write nothing to it: on DOS, BIOS video output never reaches
// redirected standard output either.  Pictures can still be saved as PNG
// files (host_save_pictures).
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <string>

#include "ansi/ansi_parser.h"
#include "ansi/cp437.h"
#include "platform/platform.h"
#include "platform/posix/host_platform.h"
#include "platform/posix/picture_files.h"

namespace {

constexpr uint16_t kColumns = 80;
constexpr uint16_t kNoAttribute = 0xFFFF;
constexpr uint16_t kUnknownColour = 0xFFFE;  // the terminal's colour is not known: set it again
constexpr uint16_t kRows = 25;
constexpr int kPictureWidth = 320;
constexpr int kPictureHeight = 200;

// What the terminal has been sent: the cursor's column as the 80-column
// screen sees it, the attributes that write_char_attr gave the cells of the
// cursor's row (teletype_char writes in a cell's attribute, as the BIOS
// does), and the colour in force.
struct Screen {
    uint16_t column = 0;
    uint16_t row_attribute[kColumns];
    uint16_t colour = kNoAttribute;
    // Console text: its attribute as SGR sequences set it, and the column
    // of the saved cursor.
    uint8_t text_attribute = kAnsiDefaultAttribute;
    uint16_t saved_column = 0;
    AnsiParser ansi;
    bool picture_mode = false;
    uint8_t palette[kPaletteBytes] = {};
    std::string picture_directory;
    int pictures_saved = 0;
    bool picture_failed = false;

    Screen() { forget_row(); }
    void forget_row() {
        for (uint16_t& a : row_attribute) a = kNoAttribute;
    }
};

Screen g_screen;

bool terminal() { return host_console_fd() >= 0 && isatty(host_console_fd()) != 0; }

void emit(const std::string& text) { host_write_output(text.data(), text.size()); }

void emit_glyph(uint8_t c) {
    char out[3];
    host_write_output(out, cp437_utf8(c, out));
}

// The ANSI code for a text attribute: foreground in bits 0-3 (bit 3
// bright), background in bits 4-6, blink in bit 7.
std::string colour_code(uint8_t attribute) {
    // The BIOS colour order (blue first) against the ANSI one (red first).
    static constexpr int kAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    const int fg = kAnsi[attribute & 7];
    const int bg = kAnsi[(attribute >> 4) & 7];
    std::string code =
        "\033[0;" + std::to_string((attribute & 0x08) ? 90 + fg : 30 + fg) + ";" + std::to_string(40 + bg);
    if (attribute & 0x80) code += ";5";
    return code + "m";
}

// Puts the terminal in an attribute's colours; kNoAttribute gives it back
// its own.
void restore_terminal_colour();

void set_colour(uint16_t attribute) {
    if (attribute == g_screen.colour) return;
    static bool reset_at_exit = false;
    if (!reset_at_exit && attribute != kNoAttribute) {
        reset_at_exit = true;
        atexit(restore_terminal_colour);
    }
    g_screen.colour = attribute;
    emit(attribute == kNoAttribute ? std::string("\033[0m") : colour_code(static_cast<uint8_t>(attribute)));
}

// A run that ends in colours set by the archive gives the terminal its own
// back.
void restore_terminal_colour() {
    if (g_screen.colour == kNoAttribute) return;
    set_colour(kNoAttribute);
    host_flush_output();
}

void next_row() {
    g_screen.column = 0;
    g_screen.forget_row();
}

// The colour of console text: the terminal's own for DOS's grey on black.
uint16_t text_colour() {
    return g_screen.text_attribute == kAnsiDefaultAttribute ? kNoAttribute : g_screen.text_attribute;
}

uint16_t clamp(uint16_t value, uint16_t low, uint16_t high) { return value < low ? low : value > high ? high : value; }

// One ANSI.SYS sequence of console output, drawn on the terminal.  The
// cursor stays on the 80x25 screen, as ANSI.SYS keeps it.
void draw_sequence(const AnsiAction& a) {
    const uint16_t n = ansi_param(a, 0, 1);
    std::string out;
    switch (a.op) {
        case AnsiOp::text:
            return;
        case AnsiOp::sgr:
            g_screen.text_attribute = ansi_sgr_attribute(g_screen.text_attribute, a);
            return;
        case AnsiOp::cursor_position: {
            const uint16_t row = clamp(n, 1, kRows);
            const uint16_t column = clamp(ansi_param(a, 1, 1), 1, kColumns);
            out = "\033[" + std::to_string(row) + ";" + std::to_string(column) + "H";
            g_screen.column = static_cast<uint16_t>(column - 1);
            g_screen.forget_row();
            break;
        }
        case AnsiOp::cursor_up:
        case AnsiOp::cursor_down:
            out = "\033[" + std::to_string(clamp(n, 1, kRows)) + (a.op == AnsiOp::cursor_up ? "A" : "B");
            g_screen.forget_row();
            break;
        case AnsiOp::cursor_forward: {
            const uint16_t step =
                n < kColumns - 1 - g_screen.column ? n : static_cast<uint16_t>(kColumns - 1 - g_screen.column);
            if (step == 0) return;
            out = "\033[" + std::to_string(step) + "C";
            g_screen.column = static_cast<uint16_t>(g_screen.column + step);
            break;
        }
        case AnsiOp::cursor_back: {
            const uint16_t step = n < g_screen.column ? n : g_screen.column;
            if (step == 0) return;
            out = "\033[" + std::to_string(step) + "D";
            g_screen.column = static_cast<uint16_t>(g_screen.column - step);
            break;
        }
        case AnsiOp::save_cursor:
            out = "\0337";
            g_screen.saved_column = g_screen.column;
            break;
        case AnsiOp::restore_cursor:
            // The terminal restores the colours saved with the cursor too.
            emit("\0338");
            g_screen.colour = kUnknownColour;
            g_screen.column = g_screen.saved_column;
            g_screen.forget_row();
            return;
        case AnsiOp::erase_display:
        case AnsiOp::erase_line: {
            const uint16_t part = ansi_param(a, 0, 0);
            if (part > 2) return;
            set_colour(text_colour());  // erased cells take the colours in force
            out = "\033[" + std::to_string(part) + (a.op == AnsiOp::erase_line ? "K" : "J");
            if (a.op == AnsiOp::erase_display && part == 2) {
                out += "\033[H";
                g_screen.column = 0;
                g_screen.forget_row();
            }
            break;
        }
    }
    emit(out);
}

// ---- pictures ----------------------------------------------------------------

uint8_t dac_to_8bit(uint8_t v) {
    v &= 0x3F;  // the VGA colour registers keep 6 bits
    return static_cast<uint8_t>(v << 2 | v >> 4);
}

struct Rgb {
    int r, g, b;
};

// The mean colour of the picture's pixels in [x0, x1) x [y0, y1).
Rgb average(const uint8_t* pixels, int x0, int x1, int y0, int y1) {
    Rgb sum{0, 0, 0};
    int count = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            const uint8_t* entry = g_screen.palette + 3 * pixels[y * kPictureWidth + x];
            sum.r += dac_to_8bit(entry[0]);
            sum.g += dac_to_8bit(entry[1]);
            sum.b += dac_to_8bit(entry[2]);
            ++count;
        }
    if (count == 0) return sum;
    return Rgb{sum.r / count, sum.g / count, sum.b / count};
}

// Draws the picture at the top left of the terminal, scaled to fit it at
// the 4:3 shape of the DOS screen.  Each character cell holds two pixels
// above each other: the upper half block in the top pixel's colour on the
// bottom pixel's colour, cells being about twice as tall as wide.
void draw_picture(const uint8_t* pixels) {
    struct winsize size {};
    int columns = 80;
    int rows = 25;
    if (ioctl(1, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 1) {
        columns = size.ws_col;
        rows = size.ws_row;
    }
    int width = columns < kPictureWidth ? columns : kPictureWidth;
    int height = width * 3 / 4;
    if (height > 2 * (rows - 1)) {
        height = 2 * (rows - 1);
        width = height * 4 / 3;
    }
    std::string out = "\033[H";
    for (int row = 0; row < height / 2; ++row) {
        for (int x = 0; x < width; ++x) {
            const int x0 = x * kPictureWidth / width;
            const int x1 = (x + 1) * kPictureWidth / width;
            const int yt = 2 * row * kPictureHeight / height;
            const int ym = (2 * row + 1) * kPictureHeight / height;
            const int yb = (2 * row + 2) * kPictureHeight / height;
            const Rgb top = average(pixels, x0, x1 > x0 ? x1 : x0 + 1, yt, ym > yt ? ym : yt + 1);
            const Rgb bottom = average(pixels, x0, x1 > x0 ? x1 : x0 + 1, ym, yb > ym ? yb : ym + 1);
            out += "\033[38;2;" + std::to_string(top.r) + ";" + std::to_string(top.g) + ";" + std::to_string(top.b) +
                   ";48;2;" + std::to_string(bottom.r) + ";" + std::to_string(bottom.g) + ";" +
                   std::to_string(bottom.b) + "m\u2580";
        }
        out += "\033[0m\r\n";
    }
    g_screen.colour = kNoAttribute;
    emit(out);
}

}  // namespace

void host_save_pictures(const char* directory) {
    g_screen.picture_directory = directory != nullptr ? directory : "";
    g_screen.pictures_saved = 0;
    g_screen.picture_failed = false;
}

bool host_pictures_failed() { return g_screen.picture_failed; }

void host_console_byte(uint8_t byte) {
    AnsiAction a;
    if (!ansi_feed(g_screen.ansi, byte, a)) return;
    if (a.op != AnsiOp::text) {
        if (terminal())
            draw_sequence(a);
        else
            host_write_output(reinterpret_cast<const char*>(a.raw), a.raw_size);
        return;
    }
    const uint8_t c = a.byte;
    // Colours are only ever set on a terminal; plain ASCII and the control
    // characters that act are the same bytes either way, so only the other
    // bytes need to ask whether standard output is a terminal.
    if (g_screen.text_attribute != kAnsiDefaultAttribute || g_screen.colour != kNoAttribute) {
        if (terminal()) set_colour(text_colour());
    }
    switch (c) {
        case '\a':
            break;
        case '\b':
            if (g_screen.column > 0) --g_screen.column;
            break;
        case '\t':
            g_screen.column = static_cast<uint16_t>((g_screen.column + 8) & ~7);
            if (g_screen.column >= kColumns) next_row();
            break;
        case '\n':
            next_row();  // the terminal's own newline goes back to column 0
            break;
        case '\r':
            g_screen.column = 0;
            break;
        default:
            if (++g_screen.column == kColumns) next_row();
            if ((c < 0x20 || c >= 0x7F) && terminal()) {
                emit_glyph(c);
                return;
            }
    }
    const char raw = static_cast<char>(c);
    host_write_output(&raw, 1);
}

void set_video_mode(uint8_t mode) {
    if (!terminal()) {
        g_screen.picture_mode = mode == kVideoModePicture;
        return;
    }
    set_colour(kNoAttribute);
    if (mode == kVideoModePicture && !g_screen.picture_mode) {
        // The alternate screen keeps the user's terminal as it was.
        emit("\033[?1049h\033[?25l\033[2J\033[H");
    } else if (mode != kVideoModePicture && g_screen.picture_mode) {
        emit("\033[?25h\033[?1049l");
    }
    // Text mode is not cleared on a terminal: its scrollback is the user's.
    g_screen.picture_mode = mode == kVideoModePicture;
    memset(g_screen.palette, 0, sizeof g_screen.palette);
    next_row();
}

void write_char_attr(uint8_t character, uint8_t attribute, uint16_t count) {
    if (!terminal() || g_screen.picture_mode) return;
    // Only the cells up to the end of the cursor's row are drawn: the rows
    // below it on a terminal are the next lines of output, not fixed cells.
    const uint16_t room = static_cast<uint16_t>(kColumns - g_screen.column);
    const uint16_t cells = count < room ? count : room;
    if (cells == 0) return;
    for (uint16_t i = 0; i < cells; ++i) g_screen.row_attribute[g_screen.column + i] = attribute;
    // Save the cursor, draw, restore: the cursor stays, as the BIOS leaves
    // it.  The restore brings back the colour in force as well.
    emit("\0337" + colour_code(attribute));
    for (uint16_t i = 0; i < cells; ++i) emit_glyph(character);
    emit("\0338");
}

void teletype_char(uint8_t character) {
    if (!terminal() || g_screen.picture_mode) return;
    switch (character) {
        case '\a':
            emit("\a");
            return;
        case '\b':
            if (g_screen.column > 0) {
                --g_screen.column;
                emit("\b");
            }
            return;
        case '\n': {
            // Line feed keeps the column, as the BIOS does.
            const uint16_t column = g_screen.column;
            set_colour(kNoAttribute);
            emit("\n\r");
            if (column > 0) emit("\033[" + std::to_string(column) + "C");
            g_screen.forget_row();
            return;
        }
        case '\r':
            g_screen.column = 0;
            emit("\r");
            return;
        default:
            set_colour(g_screen.row_attribute[g_screen.column]);
            emit_glyph(character);
            if (++g_screen.column == kColumns) {
                set_colour(kNoAttribute);
                emit("\r\n");
                next_row();
            }
    }
}

void set_palette(const uint8_t* rgb) { memcpy(g_screen.palette, rgb, kPaletteBytes); }

void copy_to_video_memory(FarPtr pixels) {
    std::string failed;
    if (!g_screen.picture_directory.empty() &&
        !save_picture_files(g_screen.picture_directory, ++g_screen.pictures_saved, g_screen.palette, pixels.address,
                            failed)) {
        g_screen.picture_failed = true;
        fprintf(stderr, "nax run: %s\n", failed.c_str());
    }
    if (terminal() && g_screen.picture_mode) draw_picture(pixels.address);
}
