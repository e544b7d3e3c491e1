// Where the compressor's bytes come from and go to, so that neither the
// input nor the stream has to be held whole.
#pragma once

#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace nax {

class ByteSource {
public:
    virtual ~ByteSource() = default;
    // Places up to `capacity` bytes (capacity > 0) at `buffer` and returns
    // their number; 0 only at the end of the input.  A source that cannot
    // read throws, and the compressor lets that pass.
    virtual size_t read(uint8_t* buffer, size_t capacity) = 0;
};

class ByteSink {
public:
    virtual ~ByteSink() = default;
    // Takes `size` bytes; throws when it cannot.
    virtual void write(const uint8_t* data, size_t size) = 0;
};

// The bytes of a buffer in memory, which must outlive the source.
class MemorySource : public ByteSource {
public:
    MemorySource(const uint8_t* data, size_t size) : next_(data), end_(data + size) {}
    size_t read(uint8_t* buffer, size_t capacity) override {
        const size_t n = std::min(capacity, static_cast<size_t>(end_ - next_));
        if (n > 0) std::memcpy(buffer, next_, n);
        next_ += n;
        return n;
    }

private:
    const uint8_t* next_;
    const uint8_t* end_;
};

// Appends to a vector.
class VectorSink : public ByteSink {
public:
    explicit VectorSink(std::vector<uint8_t>& out) : out_(out) {}
    void write(const uint8_t* data, size_t size) override { out_.insert(out_.end(), data, data + size); }

private:
    std::vector<uint8_t>& out_;
};

}  // namespace nax
