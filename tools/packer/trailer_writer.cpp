#include "packer/trailer_writer.h"

#include <png.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>

#include "decoder/unpack.h"
#include "packer/little_endian.h"
#include "trailer/trailer.h"

namespace nax {

namespace {

uint16_t get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t get32(const uint8_t* p) { return get16(p) | static_cast<uint32_t>(get16(p + 2)) << 16; }

// The body's offset from the archive start, if the file is still short
// enough for 32-bit offsets (the trailer's own 16 bytes included).
bool body_offset(const Bytes& file, uint32_t archive_start, size_t body_bytes, uint32_t& offset, std::string& error) {
    if (file.size() < archive_start || file.size() + body_bytes + kTrailerBytes > 0xFFFFFFFFull) {
        error = "the file would outgrow 4 GiB, which trailer offsets cannot reach";
        return false;
    }
    offset = static_cast<uint32_t>(file.size() - archive_start);
    return true;
}

}  // namespace

Bytes encode_trailer(const Trailer& trailer) {
    Bytes out;
    put32(out, trailer.block_offset);
    put16(out, trailer.sector_size);
    put16(out, trailer.area_count);
    out.push_back(trailer.block_type);
    out.push_back(trailer.reserved);
    put16(out, trailer.check_value);
    out.insert(out.end(), {'N', 'A', 'X', 'C'});
    return out;
}

bool append_comment(Bytes& file, uint32_t archive_start, uint8_t block_type, const Bytes& content,
                    const ScrambleKey& key, int level, std::string& error) {
    Bytes body = compress(content, level);
    scramble(body.data(), body.size(), key, 0);
    Trailer trailer;
    trailer.block_type = block_type;
    if (!body_offset(file, archive_start, body.size(), trailer.block_offset, error)) return false;
    file.insert(file.end(), body.begin(), body.end());
    const Bytes tail = encode_trailer(trailer);
    file.insert(file.end(), tail.begin(), tail.end());
    return true;
}

bool read_comment_file(const std::string& path, Bytes& content, std::string& error) {
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        error = "cannot open the comment '" + path + "': " + std::strerror(errno);
        return false;
    }
    content.clear();
    uint8_t chunk[65536];
    size_t n = 0;
    while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0) content.insert(content.end(), chunk, chunk + n);
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed) error = "cannot read the comment '" + path + "'";
    return !failed;
}

std::string recovery_limits_error(uint32_t sector_size, uint32_t area_count) {
    if (sector_size < kMinSectorSize || sector_size > kMaxSectorSize || sector_size % 4 != 0)
        return "the sector size must be a multiple of 4 from 4 to 4096, not " + std::to_string(sector_size);
    if (area_count < 1 || area_count > kMaxAreaCount)
        return "the number of areas must be from 1 to 64, not " + std::to_string(area_count);
    if (sector_size * area_count > kMaxParityBytes)
        return "sector size x areas must be at most 65535, not " + std::to_string(sector_size * area_count);
    return "";
}

bool parse_recovery_setting(const std::string& text, uint16_t& sector_size, uint16_t& area_count, std::string& error) {
    const size_t comma = text.find(',');
    const auto number = [](const std::string& digits, uint32_t& value) {
        if (digits.empty() || digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos)
            return false;
        value = static_cast<uint32_t>(std::stoul(digits));
        return true;
    };
    uint32_t size = 0;
    uint32_t areas = 0;
    if (comma == std::string::npos || !number(text.substr(0, comma), size) || !number(text.substr(comma + 1), areas)) {
        error = "wants SECTOR_SIZE,AREAS such as 512,16, not '" + text + "'";
        return false;
    }
    error = recovery_limits_error(size, areas);
    if (!error.empty()) return false;
    sector_size = static_cast<uint16_t>(size);
    area_count = static_cast<uint16_t>(areas);
    return true;
}

bool append_recovery_record(Bytes& file, uint32_t archive_start, uint16_t sector_size, uint16_t area_count,
                            std::string& error) {
    error = recovery_limits_error(sector_size, area_count);
    if (!error.empty()) return false;
    if (file.size() < archive_start) {
        error = "the file ends before its archive starts";
        return false;
    }
    const size_t protected_bytes = file.size() - archive_start;
    const size_t sector_count = (protected_bytes + sector_size - 1) / sector_size;
    const size_t parity_bytes = size_t{sector_size} * area_count;
    Trailer trailer;
    if (!body_offset(file, archive_start, sector_count + parity_bytes, trailer.block_offset, error)) return false;

    Bytes check_bytes(sector_count);
    Bytes parity(parity_bytes);
    Bytes sector(sector_size);
    for (size_t k = 0; k < sector_count; ++k) {
        const size_t start = archive_start + k * sector_size;
        const size_t n = std::min<size_t>(sector_size, file.size() - start);
        std::fill(sector.begin(), sector.end(), 0);
        std::copy_n(file.begin() + static_cast<std::ptrdiff_t>(start), n, sector.begin());
        check_bytes[k] = sector_check_byte(sector.data(), sector_size);
        uint8_t* slot = parity.data() + (k % area_count) * sector_size;
        for (size_t i = 0; i < sector_size; ++i) slot[i] ^= sector[i];
    }
    uint16_t check_sum = 0;
    for (uint8_t s : check_bytes) check_sum = check_byte_checksum_step(check_sum, s);
    const uint16_t parity_sum = parity_checksum(far_from_near(parity.data()), static_cast<uint16_t>(parity_bytes));

    trailer.sector_size = sector_size;
    trailer.area_count = area_count;
    trailer.block_type = kRecoveryRecord;
    trailer.check_value = static_cast<uint16_t>(check_sum ^ parity_sum);
    file.insert(file.end(), check_bytes.begin(), check_bytes.end());
    file.insert(file.end(), parity.begin(), parity.end());
    const Bytes tail = encode_trailer(trailer);
    file.insert(file.end(), tail.begin(), tail.end());
    return true;
}

// ---- pictures ------------------------------------------------------------------

namespace {

struct Rgb {
    uint8_t r, g, b;
};

// Reads any PNG as 8-bit RGB, transparency composed over black.
bool read_png_rgb(const std::string& path, std::vector<Rgb>& pixels, int& width, int& height, std::string& error) {
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        error = "cannot open the picture '" + path + "': " + std::strerror(errno);
        return false;
    }
    png_byte signature[8] = {};
    if (std::fread(signature, 1, 8, file) != 8 || png_sig_cmp(signature, 0, 8) != 0) {
        std::fclose(file);
        error = "'" + path + "' is not a PNG file";
        return false;
    }
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png == nullptr ? nullptr : png_create_info_struct(png);
    std::vector<png_byte> data;
    std::vector<png_bytep> rows;
    if (info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(file);
        error = "cannot read the picture '" + path + "': damaged or unsupported PNG";
        return false;
    }
    png_init_io(png, file);
    png_set_sig_bytes(png, 8);
    png_set_user_limits(png, 16384, 16384);
    png_read_info(png, info);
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

// ---- reading the chain back ------------------------------------------------------

std::vector<ChainEntry> read_trailer_chain(const Bytes& file, uint32_t archive_start) {
    std::vector<ChainEntry> chain;
    if (file.size() < kTrailerBytes || file.size() > 0xFFFFFFFFull) return chain;
    uint64_t position = file.size() - kTrailerBytes;
    for (;;) {
        const uint8_t* p = file.data() + position;
        if (std::memcmp(p + 12, "NAXC", 4) != 0) break;
        ChainEntry entry;
        entry.trailer_position = static_cast<uint32_t>(position);
        entry.trailer.block_offset = get32(p);
        entry.trailer.sector_size = get16(p + 4);
        entry.trailer.area_count = get16(p + 6);
        entry.trailer.block_type = p[8];
        entry.trailer.reserved = p[9];
        entry.trailer.check_value = get16(p + 10);
        entry.block_start = archive_start + entry.trailer.block_offset;  // 32-bit, as the stub adds
        if (entry.block_start > position || entry.block_start < kTrailerBytes) break;
        chain.push_back(entry);
        position = entry.block_start - kTrailerBytes;
    }
    return chain;
}

namespace {

// The in-memory source and sink of decode_comment.
struct MemoryStream {
    const Bytes* file;
    size_t position;
    ScrambleKey key;
    uint32_t scramble_position;
    Bytes* out;
};
MemoryStream g_stream;

int16_t memory_read(FarPtr buffer, uint16_t capacity) {
    const size_t left = g_stream.file->size() - g_stream.position;
    const uint16_t n = static_cast<uint16_t>(std::min<size_t>({left, capacity, 0x7FFF}));
    std::memcpy(buffer.address, g_stream.file->data() + g_stream.position, n);
    scramble(buffer.address, n, g_stream.key, g_stream.scramble_position);
    g_stream.position += n;
    g_stream.scramble_position += n;
    return static_cast<int16_t>(n);
}

uint16_t memory_write(FarPtr buffer, uint16_t count) {
    g_stream.out->insert(g_stream.out->end(), buffer.address, buffer.address + count);
    return 0;
}

}  // namespace

bool decode_stream_at(const Bytes& file, size_t offset, const ScrambleKey& key, Bytes& content) {
    content.clear();
    if (offset > file.size()) return false;
    // The decoder works in 64 KB and may touch a few bytes behind it.
    std::vector<uint8_t> work_area(65536 + 16);
    g_stream = MemoryStream{&file, offset, key, 0, &content};
    return unpack(far_from_near(work_area.data()), memory_read, memory_write) == kUnpackOk;
}

bool decode_comment(const Bytes& file, const ChainEntry& entry, const ScrambleKey& key, Bytes& content) {
    return decode_stream_at(file, entry.block_start, key, content);
}

RecoveryReport verify_recovery_record(const Bytes& file, uint32_t archive_start, const ChainEntry& entry) {
    RecoveryReport report;
    const Trailer& t = entry.trailer;
    report.usable = recovery_limits_error(t.sector_size, t.area_count).empty();
    if (!report.usable) return report;
    const uint16_t size = t.sector_size;
    const size_t parity_bytes = size_t{size} * t.area_count;
    const uint64_t protected_end = std::min<uint64_t>(uint64_t{archive_start} + t.block_offset, file.size());
    report.sector_count = static_cast<uint32_t>((uint64_t{t.block_offset} + size - 1) / size);
    const auto stored_byte = [&](uint64_t offset) -> int { return offset < file.size() ? file[offset] : -1; };
    Bytes parity(parity_bytes, 0);
    for (size_t i = 0; i < parity_bytes; ++i) {
        const int b = stored_byte(uint64_t{entry.block_start} + report.sector_count + i);
        parity[i] = b < 0 ? 0 : static_cast<uint8_t>(b);
    }
    uint16_t check_sum = 0;
    std::vector<uint32_t> bad_per_area(t.area_count, 0);
    Bytes sector(size);
    for (uint32_t k = 0; k < report.sector_count; ++k) {
        const uint64_t start = uint64_t{archive_start} + uint64_t{k} * size;
        const int s = stored_byte(uint64_t{entry.block_start} + k);
        if (start >= protected_end || s < 0) break;  // the stub's scan ends there too
        const size_t n = static_cast<size_t>(std::min<uint64_t>(size, protected_end - start));
        std::fill(sector.begin(), sector.end(), 0);
        std::copy_n(file.begin() + static_cast<std::ptrdiff_t>(start), n, sector.begin());
        check_sum = check_byte_checksum_step(check_sum, static_cast<uint8_t>(s));
        if (sector_check_byte(sector.data(), size) != s) {
            report.bad_sectors.push_back(k);
            ++bad_per_area[k % t.area_count];
        }
    }
    const uint16_t parity_sum = parity_checksum(far_from_near(parity.data()), static_cast<uint16_t>(parity_bytes));
    report.record_intact = static_cast<uint16_t>(check_sum ^ parity_sum) == t.check_value;
    report.repairable = std::all_of(bad_per_area.begin(), bad_per_area.end(), [](uint32_t n) { return n <= 1; });
    return report;
}

}  // namespace nax
