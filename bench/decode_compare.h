// The stub's `unpack` beside zlib's inflate and libdeflate on the same data,
// each decoding its own compressed form of it made at the same level.
//
// unpack gets the stream in 16 KB portions and copies every delivery into a
// buffer of the whole output, as the extraction run hands it to a file;
// inflate and libdeflate write straight into such a buffer.  The three run in
// turn, round after round, so that a change in the machine's load falls on
// all of them alike; each speed is the median of the rounds.
#pragma once

#include <libdeflate.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "bench_support.h"
#include "compress/compress.h"
#include "decoder/unpack.h"

namespace bench {

// At least this many rounds, and more while they take less than
// kCompareSeconds in all.
constexpr int kCompareRounds = 7;
constexpr int kCompareMaxRounds = 41;
constexpr double kCompareSeconds = 3.0;

namespace unpack_sink {
inline const Bytes* g_stream;
inline size_t g_in;
inline uint8_t* g_out;
inline size_t g_out_size;

inline int16_t read_portion(FarPtr buffer, uint16_t capacity) {
    const size_t n = std::min<size_t>(capacity, g_stream->size() - g_in);
    std::memcpy(buffer.address, g_stream->data() + g_in, n);
    g_in += n;
    return static_cast<int16_t>(n);
}

inline uint16_t take(FarPtr buffer, uint16_t count) {
    std::memcpy(g_out + g_out_size, buffer.address, count);
    g_out_size += count;
    return 0;
}
}  // namespace unpack_sink

// Decodes `stream` into `out` (room for the whole output and 64 KB more);
// the number of bytes made, or 0 when unpack failed.
inline size_t run_unpack(const Bytes& stream, Bytes& out, Bytes& work_area) {
    unpack_sink::g_stream = &stream;
    unpack_sink::g_in = 0;
    unpack_sink::g_out = out.data();
    unpack_sink::g_out_size = 0;
    if (unpack(FarPtr{work_area.data()}, unpack_sink::read_portion, unpack_sink::take) != kUnpackOk) return 0;
    return unpack_sink::g_out_size;
}

inline double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

struct DecodeRow {
    const char* name;
    size_t packed;
    double mb_per_s;
    bool ok;
};

// Compresses `data` with the three tools at `level` (nax -level, zlib
// -level, libdeflate -level) and times the three decoders.  `nax_stream`
// is nax's stream at that level when the caller has it already.
inline std::vector<DecodeRow> compare_decoders(const Bytes& data, int level, const Bytes* nax_stream = nullptr) {
    const Bytes stream = nax_stream != nullptr ? *nax_stream : nax::compress(data, level);
    const Bytes deflated = zlib_deflate(data, level);
    libdeflate_compressor* c = libdeflate_alloc_compressor(level);
    Bytes packed(libdeflate_deflate_compress_bound(c, data.size()));
    packed.resize(libdeflate_deflate_compress(c, data.data(), data.size(), packed.data(), packed.size()));
    libdeflate_free_compressor(c);
    libdeflate_decompressor* d = libdeflate_alloc_decompressor();

    Bytes out(data.size() + 65536);
    Bytes work_area(65536);
    auto matches = [&](size_t n) { return n == data.size() && std::memcmp(out.data(), data.data(), n) == 0; };
    bool ok[3] = {true, true, true};
    std::vector<double> times[3];
    double total = 0;
    for (int round = 0; round < kCompareMaxRounds && (round < kCompareRounds || total < kCompareSeconds); ++round) {
        for (int tool = 0; tool < 3; ++tool) {
            std::memset(out.data(), 0, data.size());
            const Clock::time_point start = Clock::now();
            size_t n = 0;
            if (tool == 0) {
                n = run_unpack(stream, out, work_area);
            } else if (tool == 1) {
                n = zlib_inflate(deflated, out);
            } else if (libdeflate_deflate_decompress(d, packed.data(), packed.size(), out.data(), data.size(),
                                                     nullptr) == LIBDEFLATE_SUCCESS) {
                n = data.size();
            }
            const double t = seconds_since(start);
            times[tool].push_back(t);
            total += t;
            ok[tool] = ok[tool] && matches(n);
        }
    }
    libdeflate_free_decompressor(d);
    const double size = static_cast<double>(data.size()) / 1e6;
    return {{"unpack", stream.size(), size / median(times[0]), ok[0]},
            {"zlib inflate", deflated.size(), size / median(times[1]), ok[1]},
            {"libdeflate", packed.size(), size / median(times[2]), ok[2]}};
}

inline void print_decode_header() {
    std::printf("  %-24s %12s %7s %12s %9s %9s\n", "decoder (same level)", "bytes", "ratio", "decode", "nax/zlib",
                "nax/libd");
}

// One line per decoder; the unpack line also gives its speed as a multiple
// of the others'.
inline void print_decode_rows(const std::vector<DecodeRow>& rows, int level, size_t size) {
    for (const DecodeRow& row : rows) {
        char name[48];
        std::snprintf(name, sizeof name, "%s -%d", row.name, level);
        std::printf("  %-24s %12zu %7.4f %7.1f MB/s", name, row.packed,
                    static_cast<double>(row.packed) / static_cast<double>(size), row.mb_per_s);
        if (&row == &rows[0])
            std::printf(" %8.2fx %8.2fx", row.mb_per_s / rows[1].mb_per_s, row.mb_per_s / rows[2].mb_per_s);
        std::printf("%s\n", row.ok ? "" : "  (wrong output)");
    }
}

}  // namespace bench
