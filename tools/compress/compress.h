// The compressor: bytes -> a stream the stub's decoder reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "compress/byte_io.h"

namespace nax {

constexpr int kMinLevel = 1;  // fastest
constexpr int kMaxLevel = 9;  // smallest output
constexpr int kDefaultLevel = 6;

struct CompressOptions {
    int level = kDefaultLevel;  // outside 1..9 counts as the nearest one
    // Threads that code at once; levels 7 to 9 use up to five of them, the
    // others run on one.  The stream is the same for any number.
    int threads = 1;
};

// Reads all of `source` and writes one complete stream (lead bit, blocks,
// end-of-stream bit) to `sink`, for any input, the empty one included,
// padded with 0-bits to a whole 16-bit word; returns the stream's bytes.
// Levels 1 to 6 parse over hash chains, looking one byte ahead for a
// longer match (1 to 3 only while the match is shorter than 5 bytes), 7 to 9
// near-optimally.
// The input passes through a window and the stream is handed over as it
// grows, so memory stays bounded whatever the input's size: a few MB at
// levels 1 to 6, some 20 MB a thread at 7 to 9, under 128 MB in all.  Deterministic: the same input
// and level give the same bytes, however the source portions them.
// Whatever the source or the sink throws passes through.
uint64_t compress(ByteSource& source, ByteSink& sink, const CompressOptions& options);

// The same for bytes in memory, the stream returned whole.
std::vector<uint8_t> compress(const uint8_t* data, size_t size, const CompressOptions& options);

inline std::vector<uint8_t> compress(const uint8_t* data, size_t size, int level = kDefaultLevel) {
    return compress(data, size, CompressOptions{level, 1});
}
inline std::vector<uint8_t> compress(const std::vector<uint8_t>& data, int level = kDefaultLevel) {
    return compress(data.data(), data.size(), level);
}

// The number of threads the machine runs at once (at least 1): the
// default for the tools' -j.
int hardware_threads();

}  // namespace nax
