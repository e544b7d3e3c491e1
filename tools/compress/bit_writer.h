// Bit output in the stream's order: each field's least significant bit
// first, bytes filled from their least significant bit up.
#pragma once

#include <cstdint>
#include <vector>

namespace nax {

class BitWriter {
public:
    // Appends the low `count` bits of `value` (count <= 32).
    void put(uint32_t value, int count) {
        acc_ |= static_cast<uint64_t>(value & mask(count)) << held_;
        held_ += count;
        while (held_ >= 8) {
            out_.push_back(static_cast<uint8_t>(acc_));
            acc_ >>= 8;
            held_ -= 8;
        }
    }

    uint64_t bits_written() const { return out_.size() * 8 + static_cast<uint64_t>(held_); }

    // Pads with 0-bits to a whole 16-bit word: the decoder takes its input
    // a word at a time, so an even length keeps it inside the stream even
    // when its reader hands over the last portion in odd pieces.
    std::vector<uint8_t> finish() {
        if (held_ > 0) put(0, 8 - held_);
        if (out_.size() % 2 != 0) out_.push_back(0);
        return std::move(out_);
    }

private:
    static uint32_t mask(int count) { return count >= 32 ? 0xFFFFFFFFu : (uint32_t{1} << count) - 1; }

    std::vector<uint8_t> out_;
    uint64_t acc_ = 0;
    int held_ = 0;
};

}  // namespace nax
