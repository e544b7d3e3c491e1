/*
 * Rasterises a text screen into a packed RGB buffer and encodes such buffers as PNG. Each cell's
 * attribute picks two palette entries, and the font's bits choose between them pixel by pixel.
 */
#include "screen/screen_png.h"

#include <cstring>

#include "platform/posix/png_bytes.h"
#include "screen/vga_font.h"

namespace nax {

const uint8_t kTextColours[16][3] = {
    {0x00, 0x00, 0x00}, {0x00, 0x00, 0xAA}, {0x00, 0xAA, 0x00}, {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00}, {0xAA, 0x00, 0xAA}, {0xAA, 0x55, 0x00}, {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55}, {0x55, 0x55, 0xFF}, {0x55, 0xFF, 0x55}, {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55}, {0xFF, 0x55, 0xFF}, {0xFF, 0xFF, 0x55}, {0xFF, 0xFF, 0xFF},
};

std::vector<uint8_t> draw_text_screen(const TextScreen& screen) {
    std::vector<uint8_t> rgb(static_cast<size_t>(kScreenWidth) * kScreenHeight * 3);
    for (int row = 0; row < TextScreen::kRows; ++row) {
        for (int column = 0; column < TextScreen::kColumns; ++column) {
            const TextCell& cell = screen.cell(row, column);
            const uint8_t* fg = kTextColours[cell.attribute & 0x0F];
            const uint8_t* bg = kTextColours[(cell.attribute >> 4) & 0x07];
            for (int y = 0; y < kGlyphHeight; ++y) {
                const uint8_t bits = kVgaFont[cell.character][y];
                // Byte offset of the glyph row's leftmost pixel: row 1, column 2, y 3 gives ((16 +
                // 3) * 640 + 16) * 3 = 36528.
                uint8_t* out = &rgb[((static_cast<size_t>(row) * kGlyphHeight + y) * kScreenWidth +
                                     static_cast<size_t>(column) * kGlyphWidth) *
                                    3];
                for (int x = 0; x < kGlyphWidth; ++x, out += 3) std::memcpy(out, (bits & (0x80 >> x)) ? fg : bg, 3);
            }
        }
    }
    return rgb;
}

// The buffer must hold width * height * 3 bytes, since only its pointer is passed on.
std::vector<uint8_t> rgb_png(int width, int height, const std::vector<uint8_t>& rgb) {
    return png_bytes(width, height, rgb.data());
}

}  // namespace nax
