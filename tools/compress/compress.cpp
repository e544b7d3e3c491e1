#include "compress/compress.h"

#include <sched.h>

#include <algorithm>
#include <thread>

#include "compress/bit_writer.h"
#include "compress/parsers.h"
#include "compress/stream_format.h"

namespace nax {
namespace {

// Levels 1 to 6 parse over hash chains that grow longer with the level; 7
// to 9 parse near-optimally over binary trees, with more nodes visited and
// more pricing passes per level.
//
// Levels 1 to 3 hash 4 bytes and take no 3-byte match, and look one byte
// ahead while a match is shorter than 5.  Against 3-byte chains with greedy
// parsing, that made level 1 smaller on text, programs and mixed data by
// 3.4%, 0.6% and 0.3%, packing no slower, and its streams decode faster:
// every match costs the decoder more than a literal, and most 3-byte
// matches save little over their three literals.  Levels 4 to 6 keep the
// 3-byte matches, which their longer lazy look uses better.
//
// Finer block-split segments cost split time and save bits at every
// level; measured on 8 MB of programs at level 6, segments of 16384,
// 4096, 1024 and 256 symbols gave 2386260, 2358538, 2342844 and 2335110
// bytes, and at level 9 segments of 2048, 512, 128 and 64 gave 2269124,
// 2259318, 2254278 and 2253530 (the last for 20% more time on mixed data).
// A 3-byte match farther than 4096 is dropped by the 3-byte levels: its
// slot and 12 or more extra bits cost more than three literals.
const LazyParams kLazyLevels[6] = {
    // depth nice lazy_until max_insert min_match far_length3 chunk_symbols segment
    {4, 16, 5, 16, 4, 4096, 1 << 17, 1 << 14},      {8, 32, 5, 32, 4, 4096, 1 << 17, 1 << 13},
    {24, 64, 5, 256, 4, 4096, 1 << 17, 1 << 12},    {16, 64, 32, 256, 3, 4096, 1 << 17, 1 << 11},
    {48, 128, 64, 256, 3, 4096, 1 << 17, 1 << 10},  {128, 256, 128, 256, 3, 4096, 1 << 17, 1 << 10},
};

// Deeper walks than 96 nodes and more than 3 + 2 passes gain under 0.03%
// at level 9 on text and programs.
const OptimalParams kOptimalLevels[3] = {
    // depth nice passes block_passes chunk_bytes segment
    {16, 64, 1, 0, 1 << 19, 1 << 9},
    {32, 128, 2, 1, 1 << 19, 1 << 8},
    {96, 256, 3, 2, 1 << 19, 1 << 7},
};

}  // namespace

uint64_t compress(ByteSource& source, ByteSink& sink, const CompressOptions& options) {
    const int level = std::clamp(options.level, kMinLevel, kMaxLevel);
    StreamWriter out(sink);
    out.bits().put(0, 1);  // the lead bit, which the decoder ignores
    if (level <= 6)
        compress_lazy(source, kLazyLevels[level - 1], out);
    else
        compress_optimal(source, kOptimalLevels[level - 7], options.threads, out);
    return out.finish();
}

std::vector<uint8_t> compress(const uint8_t* data, size_t size, const CompressOptions& options) {
    MemorySource source(data, size);
    std::vector<uint8_t> stream;
    VectorSink sink(stream);
    compress(source, sink, options);
    return stream;
}

int hardware_threads() {
    // The processors this process may run on, which taskset and container
    // limits narrow; all the machine's when that cannot be asked.
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return CPU_COUNT(&set);
    const unsigned n = std::thread::hardware_concurrency();
    return n == 0 ? 1 : static_cast<int>(n);
}

}  // namespace nax
