// The self-extracting file as it is put together: appended to at its end,
// read back and patched where a later part needs what came before (the
// archive header's directory offset, the recovery record's sectors).  The
// packer writes it to disk as it goes; tests keep it in memory.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "compress/byte_io.h"

namespace nax {

class FileImage {
public:
    virtual ~FileImage() = default;
    virtual uint64_t size() const = 0;
    // Each of these throws std::runtime_error, naming the file and why,
    // when it cannot do what it says.
    virtual void append(const uint8_t* data, size_t count) = 0;
    // Overwrites bytes that are already there.
    virtual void write_at(uint64_t offset, const uint8_t* data, size_t count) = 0;
    // Reads `count` bytes that are there.
    virtual void read_at(uint64_t offset, uint8_t* out, size_t count) const = 0;

    void append(const std::vector<uint8_t>& bytes) { append(bytes.data(), bytes.size()); }
};

// Appends what it takes to a file image.
class ImageSink : public ByteSink {
public:
    explicit ImageSink(FileImage& file) : file_(file) {}
    void write(const uint8_t* data, size_t size) override { file_.append(data, size); }

private:
    FileImage& file_;
};

// A file image that is a vector.
class BytesImage : public FileImage {
public:
    explicit BytesImage(std::vector<uint8_t>& bytes) : bytes_(bytes) {}
    uint64_t size() const override { return bytes_.size(); }
    void append(const uint8_t* data, size_t count) override { bytes_.insert(bytes_.end(), data, data + count); }
    void write_at(uint64_t offset, const uint8_t* data, size_t count) override {
        check(offset, count);
        if (count > 0) std::memcpy(bytes_.data() + offset, data, count);
    }
    void read_at(uint64_t offset, uint8_t* out, size_t count) const override {
        check(offset, count);
        if (count > 0) std::memcpy(out, bytes_.data() + offset, count);
    }
    using FileImage::append;

private:
    void check(uint64_t offset, size_t count) const {
        if (offset > bytes_.size() || count > bytes_.size() - offset)
            throw std::runtime_error("a part of the file beyond its end was asked for");
    }
    std::vector<uint8_t>& bytes_;
};

}  // namespace nax
