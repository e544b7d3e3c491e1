#include "packer/picture_comment.h"

#include <png.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

#include "packer/trailer_writer.h"

namespace nax {

namespace {

struct Rgb {
    uint8_t r, g, b;
};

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

// The picture on the 320x200 screen: centred, scaled down by box averaging
// when it does not fit.
std::vector<Rgb> fit_to_screen(const std::vector<Rgb>& source, int width, int height) {
    int w = width;
    int h = height;
    if (w > kPictureWidth || h > kPictureHeight) {
        // Square source pixels onto a 4:3 screen of 320x200: 320 by 240
        // square units, each screen pixel 1.2 units tall.
        const double scale = std::min(kPictureWidth / double(width), 240.0 / height);
        w = std::clamp(static_cast<int>(width * scale + 0.5), 1, kPictureWidth);
        h = std::clamp(static_cast<int>(height * scale / 1.2 + 0.5), 1, kPictureHeight);
    }
    std::vector<Rgb> screen(size_t{kPictureWidth} * kPictureHeight, Rgb{0, 0, 0});
    const int left = (kPictureWidth - w) / 2;
    const int top = (kPictureHeight - h) / 2;
    for (int y = 0; y < h; ++y) {
        const int y0 = static_cast<int>(int64_t{y} * height / h);
        const int y1 = std::max(y0 + 1, static_cast<int>(int64_t{y + 1} * height / h));
        for (int x = 0; x < w; ++x) {
            const int x0 = static_cast<int>(int64_t{x} * width / w);
            const int x1 = std::max(x0 + 1, static_cast<int>(int64_t{x + 1} * width / w));
            uint64_t r = 0, g = 0, b = 0;
            for (int sy = y0; sy < y1; ++sy)
                for (int sx = x0; sx < x1; ++sx) {
                    const Rgb& p =
                        source[static_cast<size_t>(sy) * static_cast<size_t>(width) + static_cast<size_t>(sx)];
                    r += p.r;
                    g += p.g;
                    b += p.b;
                }
            const uint64_t n = uint64_t(y1 - y0) * uint64_t(x1 - x0);
            screen[static_cast<size_t>(top + y) * kPictureWidth + static_cast<size_t>(left + x)] =
                Rgb{static_cast<uint8_t>(r / n), static_cast<uint8_t>(g / n), static_cast<uint8_t>(b / n)};
        }
    }
    return screen;
}

// A colour with 6 bits per component, as the VGA colour registers hold it,
// packed as r << 12 | g << 6 | b.
uint32_t to_dac(const Rgb& p) { return uint32_t(p.r >> 2) << 12 | uint32_t(p.g >> 2) << 6 | uint32_t(p.b >> 2); }
int component(uint32_t dac, int c) { return static_cast<int>(dac >> (12 - 6 * c) & 0x3F); }

struct ColourCount {
    uint32_t dac;
    uint32_t count;
};

// Median cut: the box of colours with the widest spread is split at its
// weighted median along that component, until there are `limit` boxes; each
// box gives its weighted mean.
std::vector<uint32_t> median_cut(std::vector<ColourCount> colours, size_t limit) {
    struct Box {
        size_t begin, end;
    };
    const auto spread = [&](const Box& box, int& axis) {
        int best = -1;
        for (int c = 0; c < 3; ++c) {
            int lo = 63, hi = 0;
            for (size_t i = box.begin; i < box.end; ++i) {
                lo = std::min(lo, component(colours[i].dac, c));
                hi = std::max(hi, component(colours[i].dac, c));
            }
            if (hi - lo > best) {
                best = hi - lo;
                axis = c;
            }
        }
        return best;
    };
    std::vector<Box> boxes{{0, colours.size()}};
    while (boxes.size() < limit) {
        size_t pick = boxes.size();
        int pick_axis = 0;
        int widest = 0;
        for (size_t i = 0; i < boxes.size(); ++i) {
            int axis = 0;
            const int s = boxes[i].end - boxes[i].begin > 1 ? spread(boxes[i], axis) : 0;
            if (s > widest) {
                widest = s;
                pick = i;
                pick_axis = axis;
            }
        }
        if (pick == boxes.size()) break;  // every box holds one colour
        Box& box = boxes[pick];
        const auto first = colours.begin() + static_cast<std::ptrdiff_t>(box.begin);
        const auto last = colours.begin() + static_cast<std::ptrdiff_t>(box.end);
        std::sort(first, last, [&](const ColourCount& a, const ColourCount& b) {
            return component(a.dac, pick_axis) != component(b.dac, pick_axis)
                       ? component(a.dac, pick_axis) < component(b.dac, pick_axis)
                       : a.dac < b.dac;
        });
        uint64_t total = 0;
        for (auto it = first; it != last; ++it) total += it->count;
        uint64_t seen = 0;
        size_t cut = box.begin;
        while (cut < box.end - 1 && (seen + colours[cut].count) * 2 <= total) seen += colours[cut++].count;
        if (cut == box.begin) cut = box.begin + 1;
        const Box upper{cut, box.end};
        box.end = cut;
        boxes.push_back(upper);
    }
    std::vector<uint32_t> palette;
    for (const Box& box : boxes) {
        uint64_t sum[3] = {0, 0, 0};
        uint64_t total = 0;
        for (size_t i = box.begin; i < box.end; ++i) {
            for (int c = 0; c < 3; ++c) sum[c] += uint64_t(component(colours[i].dac, c)) * colours[i].count;
            total += colours[i].count;
        }
        uint32_t dac = 0;
        for (int c = 0; c < 3; ++c) dac = dac << 6 | static_cast<uint32_t>((sum[c] + total / 2) / total);
        palette.push_back(dac);
    }
    return palette;
}

}  // namespace

bool picture_from_png(const std::string& path, Bytes& body, std::string& error) {
    std::vector<Rgb> source;
    int width = 0;
    int height = 0;
    if (!read_png_rgb(path, source, width, height, error)) return false;
    const std::vector<Rgb> screen = fit_to_screen(source, width, height);

    std::map<uint32_t, uint32_t> histogram;
    for (const Rgb& p : screen) ++histogram[to_dac(p)];
    std::vector<ColourCount> colours;
    for (const auto& [dac, count] : histogram) colours.push_back({dac, count});
    const std::vector<uint32_t> palette = colours.size() <= 256 ? [&] {
        std::vector<uint32_t> exact;
        for (const ColourCount& c : colours) exact.push_back(c.dac);
        return exact;
    }()
                                                                : median_cut(colours, 256);

    // Each distinct colour goes to its nearest palette entry.
    std::map<uint32_t, uint8_t> index_of;
    for (const ColourCount& c : colours) {
        int best = 0;
        int best_distance = 1 << 30;
        for (size_t i = 0; i < palette.size(); ++i) {
            int distance = 0;
            for (int k = 0; k < 3; ++k) {
                const int d = component(c.dac, k) - component(palette[i], k);
                distance += d * d;
            }
            if (distance < best_distance) {
                best_distance = distance;
                best = static_cast<int>(i);
            }
        }
        index_of[c.dac] = static_cast<uint8_t>(best);
    }
    body.assign(kPictureBodyBytes, 0);
    for (size_t i = 0; i < palette.size(); ++i)
        for (int c = 0; c < 3; ++c)
            body[3 * i + static_cast<size_t>(c)] = static_cast<uint8_t>(component(palette[i], c));
    for (size_t i = 0; i < screen.size(); ++i) body[kPaletteBytes + i] = index_of[to_dac(screen[i])];
    return true;
}

}  // namespace nax
