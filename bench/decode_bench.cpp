// Decode speed of the stub's `unpack` beside zlib's inflate and libdeflate,
// each decoding its own compressed form of the same data, made at the same
// level, into memory (decode_compare.h).
//
// usage: decode_bench [--level N] [--max-mb M] FILE...
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench_support.h"
#include "compress/compress.h"
#include "decode_compare.h"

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
    if (files.empty() || level < nax::kMinLevel || level > nax::kMaxLevel) {
        std::fprintf(stderr, "usage: decode_bench [--level 1-9] [--max-mb M] FILE...\n");
        return 2;
    }
    std::printf("MB/s of decoded data, median of at least %d rounds.\n", bench::kCompareRounds);
    for (const char* path : files) {
        const bench::Bytes data = bench::read_file(path, limit);
        std::printf("%s: %zu bytes\n", path, data.size());
        bench::print_decode_header();
        bench::print_decode_rows(bench::compare_decoders(data, level), level, data.size());
    }
    return 0;
}
