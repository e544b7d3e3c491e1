// What the benchmarks share: reading a data set, timing repeated runs, and
// zlib's raw deflate and inflate as the peer on the same bytes.
#pragma once

#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

namespace bench {

using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

inline double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The best time of repeated runs: at least `min_runs` and at least
// `min_seconds` in all, at most `max_runs`.
inline double best_time(const std::function<void()>& run, int min_runs, double min_seconds, int max_runs) {
    double best = 1e30, total = 0;
    for (int i = 0; i < min_runs || total < min_seconds; ++i) {
        const Clock::time_point start = Clock::now();
        run();
        const double t = seconds_since(start);
        best = std::min(best, t);
        total += t;
        if (i + 1 >= max_runs) break;
    }
    return best;
}

// The first `limit` bytes of the file at `path`; ends the program when it
// cannot be read.
inline Bytes read_file(const char* path, size_t limit = SIZE_MAX) {
    Bytes data;
    FILE* f = std::fopen(path, "rb");
    if (f == nullptr) {
        std::perror(path);
        std::exit(1);
    }
    uint8_t buf[1 << 16];
    size_t n;
    while (data.size() < limit && (n = std::fread(buf, 1, sizeof buf, f)) > 0) data.insert(data.end(), buf, buf + n);
    std::fclose(f);
    if (data.size() > limit) data.resize(limit);
    return data;
}

// Raw deflate (no zlib or gzip wrapper) at zlib's `level` (1 to 9), as
// gzip -level makes it.
inline Bytes zlib_deflate(const Bytes& data, int level = 9) {
    z_stream z{};
    deflateInit2(&z, level, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
    Bytes out(deflateBound(&z, data.size()));
    z.next_in = const_cast<Bytef*>(data.data());
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// Inflates raw deflate data into `out`; the number of bytes made, or 0 when
// the data is not one whole stream that fits.
inline size_t zlib_inflate(const Bytes& packed, Bytes& out) {
    z_stream z{};
    inflateInit2(&z, -15);
    z.next_in = const_cast<Bytef*>(packed.data());
    z.avail_in = static_cast<uInt>(packed.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    const int r = inflate(&z, Z_FINISH);
    inflateEnd(&z);
    return r == Z_STREAM_END ? z.total_out : 0;
}

}  // namespace bench
