// DOS text as text of today: code page 437 as UTF-8, a text comment with
// its ANSI.SYS sequences taken out, and a text screen as lines, plain or
// with the terminal's colour sequences.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "screen/text_screen.h"

namespace nax {

// Each byte as the glyph a DOS screen shows for it, except that CR, LF and
// TAB stay what they are.
std::string cp437_to_utf8(const uint8_t* text, size_t size);

// A text comment as plain UTF-8: the escape sequences ANSI.SYS reads (and
// every other one) are dropped, CR LF becomes LF, BEL makes nothing.
std::string plain_comment_text(const uint8_t* text, size_t size);

// The screen's 25 rows, each ended by LF.  Plain: the glyphs, without
// the blanks at the end of a row.  In colour: every cell, with SGR
// sequences for the VGA attributes (bit 7 blinks), the colours reset at
// the end of each row.
std::string screen_text(const TextScreen& screen, bool colour);

}  // namespace nax
