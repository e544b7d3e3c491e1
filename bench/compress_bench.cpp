// Compressed size, compression speed and decode speed of one data set:
// every level of nax::compress, and at the first, default and last level
// the stub's own `unpack` beside zlib's inflate and libdeflate at the same
// level (decode_compare.h).
//
// usage: compress_bench [--levels A-B] [--ref NAME=BYTES]... FILE
// --ref adds another tool's compressed size to the size table.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench_support.h"
#include "compress/compress.h"
#include "compress/decompress.h"
#include "decode_compare.h"

namespace {

using bench::Bytes;
using bench::Clock;
using bench::seconds_since;
double mb_per_s(size_t bytes, double seconds) { return static_cast<double>(bytes) / 1e6 / seconds; }

}  // namespace

int main(int argc, char** argv) {
    int first_level = nax::kMinLevel, last_level = nax::kMaxLevel;
    std::vector<std::pair<std::string, size_t>> refs;
    const char* path = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--levels") == 0 && i + 1 < argc) {
            if (std::sscanf(argv[++i], "%d-%d", &first_level, &last_level) == 1) last_level = first_level;
        } else if (std::strcmp(argv[i], "--ref") == 0 && i + 1 < argc) {
            std::string r = argv[++i];
            size_t eq = r.rfind('=');
            if (eq != std::string::npos)
                refs.emplace_back(r.substr(0, eq), std::strtoull(r.c_str() + eq + 1, nullptr, 10));
        } else {
            path = argv[i];
        }
    }
    if (path == nullptr) {
        std::fprintf(stderr, "usage: compress_bench [--levels A-B] [--ref NAME=BYTES]... FILE\n");
        return 2;
    }
    const Bytes data = bench::read_file(path);
    const double size = static_cast<double>(data.size());
    std::printf("%s: %zu bytes\n\n", path, data.size());
    std::printf("  %-22s %12s %7s %12s\n", "compressor", "bytes", "ratio", "compress");

    std::vector<std::pair<int, Bytes>> streams;
    for (int level = first_level; level <= last_level; ++level) {
        // Best of up to 3 runs within about 3 s: the fast levels are quick
        // enough to repeat, the slow ones run once.
        Bytes stream;
        double t = 1e30, total = 0;
        for (int run = 0; run < 3 && total < 3.0; ++run) {
            Clock::time_point start = Clock::now();
            stream = nax::compress(data, level);
            double elapsed = seconds_since(start);
            t = std::min(t, elapsed);
            total += elapsed;
        }
        Bytes check;
        check.reserve(data.size());
        if (nax::decompress(stream.data(), stream.size(), check) != nax::DecodeResult::ok || check != data) {
            std::fprintf(stderr, "level %d: the stream does not decode to the input\n", level);
            return 1;
        }
        std::printf("  %-22s %12zu %7.4f %8.2f MB/s\n", ("nax -" + std::to_string(level)).c_str(), stream.size(),
                    static_cast<double>(stream.size()) / size, mb_per_s(data.size(), t));
        streams.emplace_back(level, std::move(stream));
    }
    for (const auto& [name, bytes] : refs)
        std::printf("  %-22s %12zu %7.4f\n", name.c_str(), bytes, static_cast<double>(bytes) / size);

    // Decoding at the first, the default and the last level, against zlib
    // and libdeflate at the same level.
    std::printf("\n");
    bench::print_decode_header();
    for (const auto& [level, stream] : streams) {
        if (level != first_level && level != last_level && level != nax::kDefaultLevel) continue;
        bench::print_decode_rows(bench::compare_decoders(data, level, &stream), level, data.size());
    }
    std::printf("\n");
    return 0;
}
