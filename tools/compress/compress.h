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
// the empty one included.  Deterministic: the same input and level give the
// same bytes.
std::vector<uint8_t> compress(const uint8_t* data, size_t size, int level = kDefaultLevel);

inline std::vector<uint8_t> compress(const std::vector<uint8_t>& data, int level = kDefaultLevel) {
    return compress(data.data(), data.size(), level);
}

}  // namespace nax
