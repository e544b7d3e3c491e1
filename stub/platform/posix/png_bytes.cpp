/*
 * Encodes rows of 8-bit pixels as a PNG in memory. libpng hands its output piece by piece to a
 * callback, which appends it to the result vector reached through the io pointer. An error raised
 * while encoding, the callback's own lack of memory included, jumps back to the setjmp, where the
 * structures are freed and an empty vector is returned.
 */
#include "platform/posix/png_bytes.h"

#include <png.h>

#include <new>

namespace {

// libpng's own message would come beside the caller's, which names the file.
[[noreturn]] void quiet_error(png_structp png, png_const_charp) { png_longjmp(png, 1); }

void append_bytes(png_structp png, png_bytep data, size_t count) {
    auto* bytes = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    bool grown = true;
    // An exception must not unwind through libpng's C frames, so a failed allocation is only noted
    // here.
    try {
        bytes->insert(bytes->end(), data, data + count);
    } catch (const std::bad_alloc&) {
        grown = false;
    }
    // Not from inside the handler: libpng leaves by longjmp.
    if (!grown) png_error(png, "out of memory");
}

}  // namespace

std::vector<uint8_t> png_bytes(int width, int height, const uint8_t* rows, const uint8_t* palette) {
    png_color colours[256];
    if (palette != nullptr)
        for (int i = 0; i < 256; ++i) colours[i] = {palette[3 * i], palette[3 * i + 1], palette[3 * i + 2]};
    std::vector<uint8_t> bytes;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, quiet_error, nullptr);
    png_infop info = png == nullptr ? nullptr : png_create_info_struct(png);
    // setjmp runs only once both structures exist. The vector is declared before it, so after a
    // jump back here the return still destroys it.
    if (info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(png, &bytes, append_bytes, nullptr);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 palette != nullptr ? PNG_COLOR_TYPE_PALETTE : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (palette != nullptr) png_set_PLTE(png, info, colours, 256);
    png_write_info(png, info);
    // Bytes per row: one index per pixel with a palette, three components without, so 640 RGB
    // pixels take 1920.
    const size_t stride = static_cast<size_t>(width) * (palette != nullptr ? 1 : 3);
    for (int y = 0; y < height; ++y) png_write_row(png, rows + static_cast<size_t>(y) * stride);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return bytes;
}
