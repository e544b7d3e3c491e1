// The compressor: bytes -> a stream the stub's decoder reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace nax {

constexpr int kMinLevel = 1;  // fastest
constexpr int kMaxLevel = 9;  // smallest output
constexpr int kDefaultLevel = 6;

// A complete stream (lead bit, blocks, end-of-stream bit) for any input,
// the empty one included, padded with 0-bits to a whole 16-bit word.
// Levels 1 to 3 parse greedily, 4 to 6 lazily, 7 to 9 near-optimally;
// levels outside 1..9 count as the nearest one.  Deterministic: the same
// input and level give the same bytes.
std::vector<uint8_t> compress(const uint8_t* data, size_t size, int level = kDefaultLevel);

inline std::vector<uint8_t> compress(const std::vector<uint8_t>& data, int level = kDefaultLevel) {
    return compress(data.data(), data.size(), level);
}

}  // namespace nax
