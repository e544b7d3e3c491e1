// Bit output in the stream's order: each field's least significant bit
// first, bytes filled from their least significant bit up.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "compress/byte_io.h"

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

    // Appends every bit of `other`, right behind the last bit written: a
    // part of the stream coded apart joins it without any padding.
    void append(const BitWriter& other) {
        const size_t at = out_.size();
        out_.resize(at + other.out_.size());
        uint8_t* to = out_.data() + at;
        if (held_ == 0) {
            std::copy(other.out_.begin(), other.out_.end(), to);
        } else {
            // Each byte fills the one held and leaves as many bits behind
            // as were held before: the count held stays the same.
            uint32_t acc = static_cast<uint32_t>(acc_);
            for (uint8_t byte : other.out_) {
                *to++ = static_cast<uint8_t>(acc | static_cast<uint32_t>(byte) << held_);
                acc = static_cast<uint32_t>(byte) >> (8 - held_);
            }
            acc_ = acc;
        }
        put(static_cast<uint32_t>(other.acc_), other.held_);
    }

    // Bits held: whole bytes since the last clear_bytes, and the rest.
    uint64_t bits_written() const { return out_.size() * 8 + static_cast<uint64_t>(held_); }

    // The whole bytes written since the last clear_bytes; the bits of a
    // byte not yet full stay behind.
    const std::vector<uint8_t>& bytes() const { return out_; }
    void clear_bytes() { out_.clear(); }
    void clear() {
        out_.clear();
        acc_ = 0;
        held_ = 0;
    }

    // Pads the last byte with 0-bits.
    void pad_to_byte() {
        if (held_ > 0) put(0, 8 - held_);
    }

    // pad_to_byte, then one 0-byte more when needed to make a whole 16-bit
    // word of what is held: the decoder takes its input a word at a time, so
    // an even length keeps it inside the stream even when its reader hands
    // over the last portion in odd pieces.
    std::vector<uint8_t> finish() {
        pad_to_byte();
        if (out_.size() % 2 != 0) out_.push_back(0);
        return std::move(out_);
    }

private:
    static uint32_t mask(int count) { return count >= 32 ? 0xFFFFFFFFu : (uint32_t{1} << count) - 1; }

    std::vector<uint8_t> out_;
    uint64_t acc_ = 0;
    int held_ = 0;
};

// A stream on its way to a sink: the bits are written into bits() and
// handed over a whole byte at a time by drain().
class StreamWriter {
public:
    explicit StreamWriter(ByteSink& sink) : sink_(sink) {}

    BitWriter& bits() { return bits_; }

    void drain() {
        const std::vector<uint8_t>& bytes = bits_.bytes();
        if (bytes.empty()) return;
        sink_.write(bytes.data(), bytes.size());
        written_ += bytes.size();
        bits_.clear_bytes();
    }

    // Pads the stream with 0-bits to a whole 16-bit word (see
    // BitWriter::finish) and hands the rest over; returns the stream's bytes.
    uint64_t finish() {
        bits_.pad_to_byte();
        if ((written_ + bits_.bytes().size()) % 2 != 0) bits_.put(0, 8);
        drain();
        return written_;
    }

private:
    ByteSink& sink_;
    BitWriter bits_;
    uint64_t written_ = 0;
};

}  // namespace nax
