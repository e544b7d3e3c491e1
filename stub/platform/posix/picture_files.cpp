#include "platform/posix/picture_files.h"

#include <png.h>

#include <new>
#include <vector>

#include "platform/posix/area_resample.h"
#include "platform/posix/whole_file.h"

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

// `rows` (height rows of width pixels) as the bytes of a PNG file: with
// `palette` (256 entries of 8-bit RGB) one index a pixel, without one 3
// bytes a pixel.  Empty when libpng cannot make them (no memory).
std::vector<uint8_t> png_bytes(int width, int height, const uint8_t* rows, const png_color* palette) {
    std::vector<uint8_t> bytes;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, quiet_error, nullptr);
    png_infop info = png == nullptr ? nullptr : png_create_info_struct(png);
    if (info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(png, &bytes, append_bytes, nullptr);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 palette != nullptr ? PNG_COLOR_TYPE_PALETTE : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (palette != nullptr) png_set_PLTE(png, info, palette, 256);
    png_write_info(png, info);
    const size_t stride = static_cast<size_t>(width) * (palette != nullptr ? 1 : 3);
    for (int y = 0; y < height; ++y) png_write_row(png, rows + static_cast<size_t>(y) * stride);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return bytes;
}

// Writes the PNG whole or not at all (whole_file.h).
bool save_png(const std::string& path, int width, int height, const uint8_t* rows, const png_color* palette,
              std::string& error) {
    const std::vector<uint8_t> bytes = png_bytes(width, height, rows, palette);
    if (bytes.empty()) {
        error = "cannot write '" + path + "': out of memory";
        return false;
    }
    return host_write_whole(path, bytes, error);
}

}  // namespace

bool save_picture_files(const std::string& directory, int number, const uint8_t* palette, const uint8_t* pixels,
                        std::string& failed) {
    png_color colours[256];
    for (int i = 0; i < 256; ++i)
        colours[i] = {dac_to_8bit(palette[3 * i]), dac_to_8bit(palette[3 * i + 1]), dac_to_8bit(palette[3 * i + 2])};
    const std::string raw = directory + "/picture-" + std::to_string(number) + ".png";
    if (!save_png(raw, kWidth, kHeight, pixels, colours, failed)) return false;
    std::vector<uint8_t> rgb(static_cast<size_t>(kWidth) * kHeight * 3);
    for (size_t i = 0; i < static_cast<size_t>(kWidth) * kHeight; ++i) {
        const png_color& c = colours[pixels[i]];
        rgb[3 * i] = c.red;
        rgb[3 * i + 1] = c.green;
        rgb[3 * i + 2] = c.blue;
    }
    const std::vector<uint8_t> shown = resample_area(rgb.data(), kWidth, kHeight, kShownWidth, kShownHeight);
    const std::string shaped = directory + "/picture-" + std::to_string(number) + "-640x480.png";
    return save_png(shaped, kShownWidth, kShownHeight, shown.data(), nullptr, failed);
}
