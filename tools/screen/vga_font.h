// The VGA's 8x16 text font in code page 437 order: 16 rows a glyph, top
// first, the leftmost pixel in bit 7.  Generated at build time from the
// console fonts of Debian's console-setup-linux (tools/screen/make_vga_font.py).
#pragma once

#include <cstdint>

namespace nax {

constexpr int kGlyphWidth = 8;
constexpr int kGlyphHeight = 16;

extern const uint8_t kVgaFont[256][16];

}  // namespace nax
