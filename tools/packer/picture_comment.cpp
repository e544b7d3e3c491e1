#include "packer/picture_comment.h"

#include <libimagequant.h>
#include <png.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "packer/trailer_writer.h"
#include "platform/posix/area_resample.h"

namespace nax {

namespace {

struct Rgb {
    uint8_t r, g, b;
};
static_assert(sizeof(Rgb) == 3, "pixels are handed to the resampler as 3 bytes each");

// libpng's errors end the read with their message kept.
[[noreturn]] void png_failed(png_structp png, png_const_charp message) {
    *static_cast<std::string*>(png_get_error_ptr(png)) = message;
    png_longjmp(png, 1);
}

uint32_t get_be32(const png_byte* p) {
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

// Why a picture of width x height is not taken, or "" when it is.
std::string size_refusal(const std::string& path, uint32_t width, uint32_t height) {
    if (width <= kMaxPictureSide && height <= kMaxPictureSide && uint64_t{width} * height <= kMaxPicturePixels)
        return "";
    return "the picture '" + path + "' is " + std::to_string(width) + "x" + std::to_string(height) +
           " pixels; pictures of up to " + std::to_string(kMaxPicturePixels) + " pixels (4096x4096), at most " +
           std::to_string(kMaxPictureSide) + " a side, are taken";
}

// Reads any PNG as 8-bit RGB, transparency composed over black.  The size
// its header declares is checked before anything else is read, and libpng
// keeps its own limits on the size and on what ancillary chunks may take.
bool read_png_rgb(const std::string& path, std::vector<Rgb>& pixels, int& width, int& height, std::string& error) {
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        error = "cannot open the picture '" + path + "': " + std::strerror(errno);
        return false;
    }
    // The signature, then the header chunk: length, "IHDR", width, height.
    png_byte start[24] = {};
    const size_t got = std::fread(start, 1, sizeof start, file);
    if (got < 8 || png_sig_cmp(start, 0, 8) != 0) {
        std::fclose(file);
        error = "'" + path + "' is not a PNG file";
        return false;
    }
    if (got == sizeof start && std::memcmp(start + 12, "IHDR", 4) == 0) {
        error = size_refusal(path, get_be32(start + 16), get_be32(start + 20));
        if (!error.empty()) {
            std::fclose(file);
            return false;
        }
    }
    std::string png_message;
    png_structp png = std::fseek(file, 8, SEEK_SET) != 0
                          ? nullptr
                          : png_create_read_struct(PNG_LIBPNG_VER_STRING, &png_message, png_failed, nullptr);
    png_infop info = png == nullptr ? nullptr : png_create_info_struct(png);
    std::vector<png_byte> data;
    std::vector<png_bytep> rows;
    if (info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(file);
        error = "cannot read the picture '" + path + "': damaged or unsupported PNG";
        if (!png_message.empty()) error += " (" + png_message + ")";
        return false;
    }
    png_init_io(png, file);
    png_set_sig_bytes(png, 8);
    png_set_user_limits(png, kMaxPictureSide, kMaxPictureSide);
    png_set_chunk_cache_max(png, 256);               // ancillary chunks kept
    png_set_chunk_malloc_max(png, 8 * 1024 * 1024);  // bytes one chunk may take, decompressed
    png_read_info(png, info);
    error = size_refusal(path, png_get_image_width(png, info), png_get_image_height(png, info));
    if (!error.empty()) {
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(file);
        return false;
    }
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    width = static_cast<int>(png_get_image_width(png, info));
    height = static_cast<int>(png_get_image_height(png, info));
    const size_t stride = png_get_rowbytes(png, info);
    data.resize(stride * static_cast<size_t>(height));
    rows.resize(static_cast<size_t>(height));
    for (int y = 0; y < height; ++y) rows[static_cast<size_t>(y)] = data.data() + stride * static_cast<size_t>(y);
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    pixels.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
    for (size_t i = 0; i < pixels.size(); ++i) {
        const png_byte* p = data.data() + 4 * i;
        const auto over_black = [&](int c) { return static_cast<uint8_t>((p[c] * p[3] + 127) / 255); };
        pixels[i] = Rgb{over_black(0), over_black(1), over_black(2)};
    }
    return true;
}

// The picture on the 320x200 screen: centred, and when it does not fit,
// resampled down to fit the 4:3 DOS screen, whose pixels are 1.2 times as
// tall as wide.
std::vector<Rgb> fit_to_screen(const std::vector<Rgb>& source, int width, int height) {
    int w = width;
    int h = height;
    std::vector<Rgb> fitted = source;
    if (w > kPictureWidth || h > kPictureHeight) {
        // Square source pixels onto a 4:3 screen of 320x200: 320 by 240
        // square units, each screen pixel 1.2 units tall.
        const double scale = std::min(kPictureWidth / double(width), 240.0 / height);
        w = std::clamp(static_cast<int>(width * scale + 0.5), 1, kPictureWidth);
        h = std::clamp(static_cast<int>(height * scale / 1.2 + 0.5), 1, kPictureHeight);
        const std::vector<uint8_t> bytes =
            resample_area(reinterpret_cast<const uint8_t*>(source.data()), width, height, w, h);
        fitted.resize(static_cast<size_t>(w) * static_cast<size_t>(h));
        std::memcpy(fitted.data(), bytes.data(), bytes.size());
    }
    std::vector<Rgb> screen(size_t{kPictureWidth} * kPictureHeight, Rgb{0, 0, 0});
    const int left = (kPictureWidth - w) / 2;
    const int top = (kPictureHeight - h) / 2;
    for (int y = 0; y < h; ++y)
        std::copy_n(fitted.begin() + static_cast<std::ptrdiff_t>(y) * w, w,
                    screen.begin() + static_cast<std::ptrdiff_t>(top + y) * kPictureWidth + left);
    return screen;
}

// A colour with 6 bits per component, as the VGA colour registers hold it,
// packed as r << 12 | g << 6 | b.
uint32_t to_dac(const Rgb& p) { return uint32_t(p.r >> 2) << 12 | uint32_t(p.g >> 2) << 6 | uint32_t(p.b >> 2); }
uint8_t component(uint32_t dac, int c) { return static_cast<uint8_t>(dac >> (12 - 6 * c) & 0x3F); }

// At most 256 colours as the VGA shows them: the palette is those colours
// in order, each pixel its own colour.
bool exact_colours(const std::vector<Rgb>& screen, Bytes& body) {
    std::map<uint32_t, uint8_t> index_of;
    for (const Rgb& p : screen) {
        index_of.emplace(to_dac(p), 0);
        if (index_of.size() > 256) return false;
    }
    body.assign(kPictureBodyBytes, 0);
    size_t i = 0;
    for (auto& [dac, index] : index_of) {
        index = static_cast<uint8_t>(i);
        for (int c = 0; c < 3; ++c) body[3 * i + static_cast<size_t>(c)] = component(dac, c);
        ++i;
    }
    for (size_t k = 0; k < screen.size(); ++k) body[kPaletteBytes + k] = index_of[to_dac(screen[k])];
    return true;
}

// More colours: libimagequant picks 256 of the VGA's 6-bit colours and
// maps the pixels onto them with error-diffusion dithering, so that smooth
// gradients do not fall into bands.
bool quantized_colours(const std::vector<Rgb>& screen, Bytes& body, std::string& error) {
    std::vector<uint8_t> rgba(screen.size() * 4);
    for (size_t i = 0; i < screen.size(); ++i) {
        rgba[4 * i] = screen[i].r;
        rgba[4 * i + 1] = screen[i].g;
        rgba[4 * i + 2] = screen[i].b;
        rgba[4 * i + 3] = 0xFF;
    }
    const std::unique_ptr<liq_attr, void (*)(liq_attr*)> attr(liq_attr_create(), liq_attr_destroy);
    if (!attr) {
        error = "out of memory while choosing the picture's colours";
        return false;
    }
    liq_set_max_colors(attr.get(), 256);
    liq_set_min_posterization(attr.get(), 2);  // the colour registers keep 6 of 8 bits
    const std::unique_ptr<liq_image, void (*)(liq_image*)> image(
        liq_image_create_rgba(attr.get(), rgba.data(), kPictureWidth, kPictureHeight, 0), liq_image_destroy);
    liq_result* quantized = nullptr;
    if (!image || liq_image_quantize(image.get(), attr.get(), &quantized) != LIQ_OK) {
        error = "cannot choose 256 colours for the picture";
        return false;
    }
    const std::unique_ptr<liq_result, void (*)(liq_result*)> result(quantized, liq_result_destroy);
    liq_set_dithering_level(result.get(), 1.0f);
    body.assign(kPictureBodyBytes, 0);
    if (liq_write_remapped_image(result.get(), image.get(), body.data() + kPaletteBytes, kPictureWidth * kPictureHeight) !=
        LIQ_OK) {
        error = "cannot map the picture onto its colours";
        return false;
    }
    const liq_palette* palette = liq_get_palette(result.get());
    for (unsigned i = 0; i < palette->count; ++i) {
        body[3 * i] = static_cast<uint8_t>(palette->entries[i].r >> 2);
        body[3 * i + 1] = static_cast<uint8_t>(palette->entries[i].g >> 2);
        body[3 * i + 2] = static_cast<uint8_t>(palette->entries[i].b >> 2);
    }
    return true;
}

}  // namespace

bool picture_from_png(const std::string& path, Bytes& body, std::string& error) {
    std::vector<Rgb> source;
    int width = 0;
    int height = 0;
    if (!read_png_rgb(path, source, width, height, error)) return false;
    const std::vector<Rgb> screen = fit_to_screen(source, width, height);
    return exact_colours(screen, body) || quantized_colours(screen, body, error);
}

}  // namespace nax
