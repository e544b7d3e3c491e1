// A text screen drawn as the VGA shows it, 8x16 pixels a cell in the 16
// text colours, and saved as a PNG.
#pragma once

#include <cstdint>
#include <vector>

#include "screen/text_screen.h"

namespace nax {

constexpr int kScreenWidth = TextScreen::kColumns * 8;
constexpr int kScreenHeight = TextScreen::kRows * 16;

// The 16 text colours as red, green, blue, in the BIOS order (blue first).
extern const uint8_t kTextColours[16][3];

// 640x400 pixels, red, green, blue each.  Attribute bit 7 is blink, as the
// BIOS sets the VGA up: the background takes bits 4-6, and the character
// is drawn in its visible phase.
std::vector<uint8_t> draw_text_screen(const TextScreen& screen);

// 8-bit RGB pixels (height rows of width pixels) as the bytes of a PNG
// file, which the caller writes whole or not at all; empty when libpng
// cannot make them (no memory).
std::vector<uint8_t> rgb_png(int width, int height, const std::vector<uint8_t>& rgb);

}  // namespace nax
