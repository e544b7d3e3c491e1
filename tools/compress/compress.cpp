#include "compress/compress.h"

#include <algorithm>
#include <cstring>

#include "compress/bit_writer.h"
#include "compress/parsers.h"
#include "compress/stream_format.h"

namespace nax {
namespace {

// Levels 1 to 3 parse greedily: one chain step less per level of speed.
// Levels 4 to 6 parse lazily with longer chains.  Levels 7 to 9 parse
// near-optimally over binary trees, with more nodes and passes per level.
const LazyParams kLazyLevels[6] = {
    // depth nice lazy_until max_insert far_length3 chunk_symbols segment
    {4, 16, 0, 16, 4096, 1 << 17, 1 << 14},     {8, 32, 0, 32, 4096, 1 << 17, 1 << 13},
    {24, 64, 0, 256, 4096, 1 << 17, 1 << 13},   {16, 64, 32, 256, 4096, 1 << 17, 1 << 12},
    {48, 128, 64, 256, 4096, 1 << 17, 1 << 12}, {128, 256, 128, 256, 4096, 1 << 17, 1 << 12},
};

const OptimalParams kOptimalLevels[3] = {
    // depth nice passes block_passes chunk_bytes segment
    {16, 64, 1, 0, 1 << 19, 1 << 12},
    {32, 128, 2, 1, 1 << 19, 1 << 11},
    {96, 256, 3, 2, 1 << 19, 1 << 11},
};

}  // namespace

std::vector<uint8_t> compress(const uint8_t* data, size_t size, int level) {
    level = std::clamp(level, kMinLevel, kMaxLevel);
    std::vector<uint8_t> buffer(stream::kZeroPrefix + size, 0);
    if (size > 0) std::memcpy(buffer.data() + stream::kZeroPrefix, data, size);

    BitWriter out;
    out.put(0, 1);  // the lead bit, which the decoder ignores
    if (level <= 6)
        compress_lazy(buffer.data(), buffer.size(), kLazyLevels[level - 1], out);
    else
        compress_optimal(buffer.data(), buffer.size(), kOptimalLevels[level - 7], out);
    return out.finish();
}

}  // namespace nax
