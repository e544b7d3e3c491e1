/*
 * Turns code page 437 bytes into UTF-8 along three paths. Raw text is mapped byte by byte. A text
 * comment runs through the ANSI parser first, and only its text actions reach the output. A screen
 * is read cell by cell, after it has been drawn.
 */
#include "screen/dos_text.h"

#include "ansi/ansi_parser.h"
#include "ansi/cp437.h"

namespace nax {
namespace {

void append_glyph(std::string& out, uint8_t c) {
    char glyph[3];
    out.append(glyph, cp437_utf8(c, glyph));
}

// The VGA's colour order (blue first) as the terminal's (red first).
constexpr int kTerminalColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// The leading 0 clears what the sequence before it set, blink included. Attribute 0x1E has fore 14
// and back 1, so 90 + 3 and 40 + 4 give ESC[0;93;44m.
std::string sgr(uint8_t attribute) {
    const int fore = attribute & 0x0F;
    const int back = (attribute >> 4) & 7;  // bit 7 is blink, as the BIOS sets the VGA up
    return "\x1b[0;" + std::to_string((fore & 8 ? 90 : 30) + kTerminalColour[fore & 7]) + ";" +
           std::to_string(40 + kTerminalColour[back]) + (attribute & 0x80 ? ";5m" : "m");
}

}  // namespace

std::string cp437_to_utf8(const uint8_t* text, size_t size) {
    std::string out;
    for (size_t i = 0; i < size; ++i) {
        char glyph[3];
        out.append(glyph, cp437_text_utf8(text[i], glyph));
    }
    return out;
}

std::string plain_comment_text(const uint8_t* text, size_t size) {
    std::string out;
    AnsiParser parser;
    AnsiAction action;
    for (size_t i = 0; i < size; ++i) {
        if (!ansi_feed(parser, text[i], action) || action.op != AnsiOp::text) continue;
        const uint8_t c = action.byte;
        // The LF that follows writes the line break; a lone CR becomes an LF below.
        if (c == '\r' && i + 1 < size && text[i + 1] == '\n') continue;
        if (c == '\a') continue;
        if (c == '\n' || c == '\t' || c == '\r')
            out += c == '\r' ? '\n' : static_cast<char>(c);
        else
            append_glyph(out, c);
    }
    return out;
}

std::string screen_text(const TextScreen& screen, bool colour) {
    std::string out;
    for (int row = 0; row < TextScreen::kRows; ++row) {
        std::string line;
        // Stays -1 for a blank row, which then comes out as a bare LF.
        int last = -1;
        for (int column = 0; column < TextScreen::kColumns; ++column) {
            const TextCell& cell = screen.cell(row, column);
            // Column 0 needs a sequence even when the attribute is unchanged, because each
            // coloured row ends in a reset.
            if (colour && (column == 0 || cell.attribute != screen.cell(row, column - 1).attribute))
                line += sgr(cell.attribute);
            append_glyph(line, cell.character);
            if (cell.character != ' ' && cell.character != 0 && cell.character != 0xFF) last = column;
        }
        if (colour) {
            out += line + "\x1b[0m\n";
            continue;
        }
        // Cut behind the last glyph: every glyph before it is counted anew.
        std::string plain;
        for (int column = 0; column <= last; ++column) append_glyph(plain, screen.cell(row, column).character);
        out += plain + "\n";
    }
    return out;
}

}  // namespace nax
