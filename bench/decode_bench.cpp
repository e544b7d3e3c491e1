// Decode speed of the stub's `unpack` beside zlib's inflate and libdeflate,
// each decoding its own compressed form of the same data into memory.
//
// usage: decode_bench [--level N] [--max-mb M] FILE...
//
// unpack gets the stream in 16 KB portions and copies every delivery into a
// buffer of the whole output, as the extraction run hands it to a file;
// inflate and libdeflate write straight into such a buffer.  Speeds are of
// decoded bytes, best of repeated runs.
#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "bench_support.h"
#include "compress/compress.h"
#include "decoder/unpack.h"

namespace {

using bench::Bytes;

// Best of at least 5 runs and at least 1 s in all.
double best_time(const std::function<void()>& run) { return bench::best_time(run, 5, 1.0, 201); }

// ---- unpack into a preallocated buffer ----
struct Sink {
    const Bytes* stream;
    size_t in;
    uint8_t* out;
    size_t out_size;
};
Sink g_sink;

int16_t read_portion(FarPtr buffer, uint16_t capacity) {
    const size_t n = std::min<size_t>(capacity, g_sink.stream->size() - g_sink.in);
    std::memcpy(buffer.address, g_sink.stream->data() + g_sink.in, n);
    g_sink.in += n;
    return static_cast<int16_t>(n);
}

uint16_t take(FarPtr buffer, uint16_t count) {
    std::memcpy(g_sink.out + g_sink.out_size, buffer.address, count);
    g_sink.out_size += count;
    return 0;
}

size_t run_unpack(const Bytes& stream, Bytes& out, Bytes& work_area) {
    g_sink = Sink{&stream, 0, out.data(), 0};
    if (unpack(FarPtr{work_area.data()}, read_portion, take) != kUnpackOk) return 0;
    return g_sink.out_size;
}

void report(const char* name, size_t packed, size_t size, double seconds, bool ok) {
    std::printf("  %-24s %11zu %7.4f %9.1f MB/s%s\n", name, packed,
                static_cast<double>(packed) / static_cast<double>(size), static_cast<double>(size) / 1e6 / seconds,
                ok ? "" : "  (wrong output)");
}

}  // namespace

int main(int argc, char** argv) {
    int level = nax::kDefaultLevel;
    size_t limit = SIZE_MAX;
    std::vector<const char*> files;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--level") == 0 && i + 1 < argc) {
            level = std::atoi(argv[++i]);
        } else if (std::strcmp(argv[i], "--max-mb") == 0 && i + 1 < argc) {
            limit = static_cast<size_t>(std::atol(argv[++i])) << 20;
        } else {
            files.push_back(argv[i]);
        }
    }
    if (files.empty()) {
        std::fprintf(stderr, "usage: decode_bench [--level N] [--max-mb M] FILE...\n");
        return 2;
    }
    Bytes work_area(65536);
    for (const char* path : files) {
        const Bytes data = bench::read_file(path, limit);
        Bytes out(data.size() + 65536);
        std::printf("%s: %zu bytes\n  %-24s %11s %7s %14s\n", path, data.size(), "decoder", "bytes", "ratio", "decode");

        const Bytes stream = nax::compress(data, level);
        size_t n = 0;
        double t = best_time([&] { n = run_unpack(stream, out, work_area); });
        bool ok = n == data.size() && std::memcmp(out.data(), data.data(), n) == 0;
        report(("unpack (level " + std::to_string(level) + ")").c_str(), stream.size(), data.size(), t, ok);

        const Bytes deflated = bench::zlib_deflate(data);
        t = best_time([&] { n = bench::zlib_inflate(deflated, out); });
        ok = n == data.size() && std::memcmp(out.data(), data.data(), n) == 0;
        report("zlib inflate (level 9)", deflated.size(), data.size(), t, ok);

        libdeflate_compressor* c = libdeflate_alloc_compressor(9);
        Bytes packed(libdeflate_deflate_compress_bound(c, data.size()));
        packed.resize(libdeflate_deflate_compress(c, data.data(), data.size(), packed.data(), packed.size()));
        libdeflate_free_compressor(c);
        libdeflate_decompressor* d = libdeflate_alloc_decompressor();
        libdeflate_result r = LIBDEFLATE_SUCCESS;
        t = best_time([&] {
            r = libdeflate_deflate_decompress(d, packed.data(), packed.size(), out.data(), data.size(), nullptr);
        });
        libdeflate_free_decompressor(d);
        ok = r == LIBDEFLATE_SUCCESS && std::memcmp(out.data(), data.data(), data.size()) == 0;
        report("libdeflate (level 9)", packed.size(), data.size(), t, ok);
    }
    return 0;
}
