#include "screen/screen_png.h"

#include <png.h>

#include <cstring>
#include <new>

#include "screen/vga_font.h"

namespace nax {

namespace {

// libpng's own message would come beside the command's, which names the file.
[[noreturn]] void quiet_error(png_structp png, png_const_charp) { png_longjmp(png, 1); }

void append_bytes(png_structp png, png_bytep data, size_t count) {
    auto* bytes = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    bool grown = true;
    try {
        bytes->insert(bytes->end(), data, data + count);
    } catch (const std::bad_alloc&) {
        grown = false;
    }
    // Not from inside the handler: libpng leaves by longjmp.
    if (!grown) png_error(png, "out of memory");
}

}  // namespace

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
                uint8_t* out = &rgb[((static_cast<size_t>(row) * kGlyphHeight + y) * kScreenWidth +
                                     static_cast<size_t>(column) * kGlyphWidth) * 3];
                for (int x = 0; x < kGlyphWidth; ++x, out += 3) std::memcpy(out, (bits & (0x80 >> x)) ? fg : bg, 3);
            }
        }
    }
    return rgb;
}

std::vector<uint8_t> rgb_png(int width, int height, const std::vector<uint8_t>& rgb) {
    std::vector<uint8_t> bytes;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, quiet_error, nullptr);
    png_infop info = png == nullptr ? nullptr : png_create_info_struct(png);
    if (info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(png, &bytes, append_bytes, nullptr);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y)
        png_write_row(png, &rgb[static_cast<size_t>(y) * static_cast<size_t>(width) * 3]);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return bytes;
}

}  // namespace nax
