#include "platform/posix/picture_files.h"

#include <png.h>
#include <stdio.h>

#include <vector>

#include "platform/posix/area_resample.h"

namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 200;
constexpr int kShownWidth = 640;
constexpr int kShownHeight = 480;

uint8_t dac_to_8bit(uint8_t v) {
    v &= 0x3F;  // the VGA colour registers keep 6 bits
    return static_cast<uint8_t>(v << 2 | v >> 4);
}

// libpng's own message would come beside the run's, which names the file.
[[noreturn]] void quiet_error(png_structp png, png_const_charp) { png_longjmp(png, 1); }

// Writes `rows` (height rows of width pixels) as a PNG: with `palette`
// (256 entries of 8-bit RGB) one index a pixel, without one 3 bytes a pixel.
// A file that cannot be written whole is removed.
bool save_png(const std::string& path, int width, int height, const uint8_t* rows, const png_color* palette) {
    FILE* file = fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, quiet_error, nullptr);
    png_infop info = png == nullptr ? nullptr : png_create_info_struct(png);
    if (info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        fclose(file);
        remove(path.c_str());
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 palette != nullptr ? PNG_COLOR_TYPE_PALETTE : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (palette != nullptr) png_set_PLTE(png, info, palette, 256);
    png_write_info(png, info);
    const size_t stride = static_cast<size_t>(width) * (palette != nullptr ? 1 : 3);
    for (int y = 0; y < height; ++y) png_write_row(png, rows + static_cast<size_t>(y) * stride);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    if (fclose(file) == 0) return true;
    remove(path.c_str());
    return false;
}

}  // namespace

bool save_picture_files(const std::string& directory, int number, const uint8_t* palette, const uint8_t* pixels,
                        std::string& failed) {
    png_color colours[256];
    for (int i = 0; i < 256; ++i)
        colours[i] = {dac_to_8bit(palette[3 * i]), dac_to_8bit(palette[3 * i + 1]), dac_to_8bit(palette[3 * i + 2])};
    const std::string raw = directory + "/picture-" + std::to_string(number) + ".png";
    if (!save_png(raw, kWidth, kHeight, pixels, colours)) {
        failed = raw;
        return false;
    }
    std::vector<uint8_t> rgb(static_cast<size_t>(kWidth) * kHeight * 3);
    for (size_t i = 0; i < static_cast<size_t>(kWidth) * kHeight; ++i) {
        const png_color& c = colours[pixels[i]];
        rgb[3 * i] = c.red;
        rgb[3 * i + 1] = c.green;
        rgb[3 * i + 2] = c.blue;
    }
    const std::vector<uint8_t> shown = resample_area(rgb.data(), kWidth, kHeight, kShownWidth, kShownHeight);
    const std::string shaped = directory + "/picture-" + std::to_string(number) + "-640x480.png";
    if (!save_png(shaped, kShownWidth, kShownHeight, shown.data(), nullptr)) {
        failed = shaped;
        return false;
    }
    return true;
}
