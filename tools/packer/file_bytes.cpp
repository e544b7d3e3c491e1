#include "packer/file_bytes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "packer/full_read.h"

namespace nax {
namespace {

// One byte past the largest DOS file.
constexpr uint64_t kMost = uint64_t{0xFFFFFFFF} + 1;
constexpr size_t kBlockBytes = 64 * 1024;
// Reads up to this size go through the block; larger ones straight to the
// caller's buffer.
constexpr size_t kSmallRead = 4096;

std::string reason(const char* what, int error) { return std::string(what) + std::strerror(error); }

// Reads what `fd` holds, in large reads, up to kMost bytes.
bool read_whole(int fd, Bytes& bytes, std::string& error) {
    constexpr size_t kStep = size_t{1} << 20;
    size_t filled = 0;
    for (;;) {
        bytes.resize(static_cast<size_t>(std::min<uint64_t>(filled + kStep, kMost)));
        const ssize_t n = read_full(fd, bytes.data() + filled, bytes.size() - filled);
        if (n < 0) {
            error = reason("cannot be read: ", errno);
            bytes.clear();
            return false;
        }
        filled += static_cast<size_t>(n);
        if (filled < bytes.size() || filled == kMost) break;
    }
    bytes.resize(filled);
    return true;
}

}  // namespace

FileBytes::FileBytes(const Bytes& bytes) : memory_(bytes.data()), size_(bytes.size()) {}

FileBytes::~FileBytes() {
    if (fd_ >= 0) ::close(fd_);
}

std::unique_ptr<FileBytes> FileBytes::open(const std::string& path, std::string& error) {
    std::unique_ptr<FileBytes> file(new FileBytes);
    file->fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (file->fd_ < 0) {
        error = reason("cannot be opened: ", errno);
        return nullptr;
    }
    struct stat st {};
    if (::fstat(file->fd_, &st) != 0) {
        error = reason("cannot be read: ", errno);
        return nullptr;
    }
    if (S_ISREG(st.st_mode)) {
        file->size_ = static_cast<uint64_t>(st.st_size);
        return file;
    }
    if (!read_whole(file->fd_, file->owned_, error)) return nullptr;
    ::close(file->fd_);
    file->fd_ = -1;
    file->memory_ = file->owned_.data();
    file->size_ = file->owned_.size();
    return file;
}

bool FileBytes::read(uint64_t offset, void* out, size_t count) const {
    if (offset > size_ || count > size_ - offset) return false;
    if (count == 0) return true;  // `out` may be null then (an empty vector's data())
    uint8_t* to = static_cast<uint8_t*>(out);
    if (memory_ != nullptr) {
        std::memcpy(to, memory_ + offset, count);
        return true;
    }
    if (count > kSmallRead) return read_from_disk(offset, to, count);
    if (block_.empty() || offset < block_start_ || offset + count > block_start_ + block_.size()) {
        // The block that holds the read, placed so that the reads next to
        // it, before or after, come from it too.
        const uint64_t start = offset >= kBlockBytes / 2 ? offset - kBlockBytes / 2 : 0;
        const size_t length = static_cast<size_t>(std::min<uint64_t>(kBlockBytes, size_ - start));
        block_.resize(length);
        if (!read_from_disk(start, block_.data(), length)) {
            block_.clear();
            return false;
        }
        block_start_ = start;
    }
    std::memcpy(to, block_.data() + (offset - block_start_), count);
    return true;
}

bool FileBytes::read_from_disk(uint64_t offset, uint8_t* out, size_t count) const {
    const ssize_t n = read_full(fd_, out, count, static_cast<off_t>(offset));
    if (n == static_cast<ssize_t>(count)) return true;
    if (error_.empty())
        error_ = n < 0 ? reason("cannot be read: ", errno) : "cannot be read: it has shrunk since it was opened";
    return false;
}

}  // namespace nax
