// The input as the parsers see it: the decoder's 256 zero bytes, then the
// input's bytes, numbered from 0 on as one buffer, of which only a window
// is held.  The window keeps `history` bytes behind the position being
// coded and reads ahead as far as its capacity allows, so memory stays the
// same whatever the input's size.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "compress/byte_io.h"
#include "compress/stream_format.h"

namespace nax {

class InputWindow {
public:
    // `capacity` must exceed `history` by more than any lookahead asked of
    // fill_to.
    InputWindow(ByteSource& source, size_t history, size_t capacity)
        : source_(source), history_(history), data_(capacity, 0), end_(stream::kZeroPrefix) {}

    // Reads until the bytes before `to` are held or the input has ended,
    // dropping what lies more than `history` before `position`.  Returns the
    // end of what is held, which is `to` or more unless the input ended
    // first.
    size_t fill_to(size_t to, size_t position) {
        if (to <= end_ || ended_) return end_;
        if (to - origin_ > data_.size()) {
            const size_t keep_from = std::max(origin_, position > history_ ? position - history_ : 0);
            std::memmove(data_.data(), data_.data() + (keep_from - origin_), end_ - keep_from);
            origin_ = keep_from;
        }
        while (end_ < to && !ended_) {
            const size_t room = data_.size() - (end_ - origin_);
            const size_t n = source_.read(data_.data() + (end_ - origin_), room);
            if (n == 0) ended_ = true;
            end_ += n;
        }
        return end_;
    }

    // The byte at `index`, which must lie between the oldest byte held and end().
    const uint8_t* at(size_t index) const { return data_.data() + (index - origin_); }
    size_t begin() const { return origin_; }
    size_t end() const { return end_; }
    // True once the source has said that no more bytes follow end().
    bool ended() const { return ended_; }

private:
    ByteSource& source_;
    const size_t history_;
    std::vector<uint8_t> data_;
    size_t origin_ = 0;  // the number of data_[0]
    size_t end_;         // one past the last byte held
    bool ended_ = false;
};

}  // namespace nax
