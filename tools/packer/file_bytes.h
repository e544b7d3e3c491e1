// The bytes of a self-extracting file that is looked into, read where they
// are needed: nax list, nax test and nax run's patterns read a file's
// header, trailers, records and recovery sectors as they go, so a large
// archive costs them no more memory than a small one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace nax {

using Bytes = std::vector<uint8_t>;

class FileBytes {
public:
    // Bytes in memory, which must outlive this.  Implicit, so that code
    // with a file's bytes in hand passes them as they are.
    FileBytes(const Bytes& bytes);  // NOLINT(google-explicit-constructor)
    ~FileBytes();
    FileBytes(const FileBytes&) = delete;
    FileBytes& operator=(const FileBytes&) = delete;

    // The file at `path`.  A regular file is read on demand; anything else
    // (a pipe, a device) is read whole first, to a byte past the largest
    // DOS file, so that an endless source ends as a file too large.  Null,
    // with the reason in `error` ("cannot be opened: ..."), when it cannot
    // be opened or read.
    static std::unique_ptr<FileBytes> open(const std::string& path, std::string& error);

    // The size the file had when it was opened.
    uint64_t size() const { return size_; }

    // Copies `count` bytes from `offset` on to `out`.  False when they do
    // not all lie inside size(), or when the file cannot be read there (it
    // failed, or it has shrunk since it was opened): error() then says why.
    bool read(uint64_t offset, void* out, size_t count) const;

    // Why the first read that failed failed ("cannot be read: ..."), or ""
    // when none has.
    const std::string& error() const { return error_; }

private:
    FileBytes() = default;
    bool read_from_disk(uint64_t offset, uint8_t* out, size_t count) const;

    int fd_ = -1;
    Bytes owned_;                     // a file that is not a regular one, read whole
    const uint8_t* memory_ = nullptr; // the bytes, when they are in memory
    uint64_t size_ = 0;
    // Small reads come from one block of the file held here: walking the
    // trailers back from the end, or the CRCs forward, reads 4 or 16 bytes
    // at a time.
    mutable Bytes block_;
    mutable uint64_t block_start_ = 0;
    mutable std::string error_;
};

}  // namespace nax
