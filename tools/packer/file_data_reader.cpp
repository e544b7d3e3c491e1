/*
 * Feeds the files of a tree to its caller as one continuous byte stream, opening each only when
 * the one before is used up. A call to read takes bytes left over from the prefix comparison
 * first, then the open file; at its end finish_file records size and CRC and hands the descriptor
 * on, and open_next compares the next file with it. The CRC register and the byte count of a file
 * start with the shared prefix, though those bytes never enter the stream. The items in the tree
 * hold final values only once read has returned 0.
 */
#include "packer/file_data_reader.h"

#include "extract/file_check.h"
#include "packer/full_read.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace nax {

namespace {

// Bytes compared at a time while a shared prefix is looked for.
constexpr size_t kCompareBlock = size_t{1} << 16;

// The change time is compared as well as the modification time, because a program can set the
// latter back after an edit.
bool same_state(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
           a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

}  // namespace

// The folder's total is saved for progress reports before source_bytes restarts at 0 and grows
// file by file. Tree and settings are held by reference and must outlive the reader.
FileDataReader::FileDataReader(const std::string& root, PackedTree& tree, const PackSettings& settings)
    : root_(root), tree_(tree), settings_(settings), total_bytes_(tree.source_bytes) {
    tree_.source_bytes = 0;
}

FileDataReader::~FileDataReader() {
    if (fd_ >= 0) ::close(fd_);
    if (previous_fd_ >= 0) ::close(previous_fd_);
}

void FileDataReader::fail(const std::string& what, const std::string& path) const {
    throw PackError("cannot " + what + " '" + path + "': " + std::strerror(errno));
}

// Returns false once only directories or nothing remain. item_ points into tree_.items, so that
// vector must not grow or shrink while reading goes on.
bool FileDataReader::open_next() {
    while (next_item_ < tree_.items.size() && tree_.items[next_item_].directory) ++next_item_;
    if (next_item_ == tree_.items.size()) return false;
    item_ = &tree_.items[next_item_++];
    path_ = root_ + "/" + item_->source_path;
    fd_ = ::open(path_.c_str(), O_RDONLY);
    if (fd_ < 0) fail("open", path_);
    if (fstat(fd_, &opened_) != 0) fail("read", path_);
    pending_.clear();
    pending_next_ = 0;
    read_ = shared_with_previous();
    item_->shared_prefix = static_cast<uint32_t>(read_);
    // The shared prefix as the stub writes it: the file before's first
    // bytes, which shared_with_previous found unchanged.
    crc_ = kCrcStart;
    // With nothing shared the buffer is empty and the loop does not run, so previous_fd_ may be -1
    // here.
    std::vector<uint8_t> prefix(static_cast<size_t>(std::min<uint64_t>(read_, kCompareBlock)));
    for (uint64_t at = 0; at < read_;) {
        const size_t want = static_cast<size_t>(std::min<uint64_t>(prefix.size(), read_ - at));
        if (read_full(previous_fd_, prefix.data(), want, static_cast<off_t>(at)) != static_cast<ssize_t>(want))
            fail("read", path_);
        crc_ = crc32_.add(crc_, prefix.data(), want);
        at += want;
    }
    return true;
}

// Compares the new file with the one before from their first bytes on and
// returns the prefix to share.  The bytes read past the shared part are
// kept in pending_ or read again.
uint64_t FileDataReader::shared_with_previous() {
    if (!settings_.share_prefixes || previous_fd_ < 0) return 0;
    pending_.resize(kCompareBlock);
    std::vector<uint8_t> previous(kCompareBlock);
    uint64_t common = 0;
    uint64_t block_start = 0;
    size_t block_size = 0;
    while (true) {
        block_start = common;
        const ssize_t n = read_full(fd_, pending_.data(), kCompareBlock);
        if (n < 0) fail("read", path_);
        block_size = static_cast<size_t>(n);
        if (block_size == 0) break;
        // Once the previous file is used up this is 0, so nothing matches and the loop ends below.
        const size_t want = static_cast<size_t>(std::min<uint64_t>(block_size, previous_size_ - common));
        const ssize_t m = read_full(previous_fd_, previous.data(), want, static_cast<off_t>(common));
        if (m < 0) fail("read", path_);
        const size_t same = static_cast<size_t>(
            std::mismatch(pending_.data(), pending_.data() + m, previous.data()).first - pending_.data());
        common += same;
        if (same < block_size) break;
    }
    // The file before must still be what went into the stream.
    struct stat now;
    uint64_t shared = 0;
    if (fstat(previous_fd_, &now) == 0 && same_state(now, previous_stat_)) shared = chosen_shared_prefix(common);
    // With 70000 common bytes the last block starts at 65536, so giving out resumes at 4464 in
    // pending_. If the previous file has changed, shared is 0 and earlier blocks are gone from the
    // buffer, hence the seek back.
    if (shared >= block_start) {
        pending_next_ = static_cast<size_t>(shared - block_start);
        pending_.resize(block_size);
    } else {
        pending_.clear();
        if (::lseek(fd_, static_cast<off_t>(shared), SEEK_SET) < 0) fail("read", path_);
    }
    return shared;
}

// The size check must come before item_->size is overwritten with the count read. The descriptor
// then passes to previous_fd_ or is closed, and fd_ = -1 makes the next read open another file.
void FileDataReader::finish_file() {
    struct stat now {};
    if (read_ != item_->size || fstat(fd_, &now) != 0 || !same_state(now, opened_))
        changed_.push_back(item_->source_path);
    item_->size = read_;
    item_->crc32 = ~crc_;
    tree_.source_bytes += read_;
    if (previous_fd_ >= 0) ::close(previous_fd_);
    previous_fd_ = -1;
    if (settings_.share_prefixes && fstat(fd_, &previous_stat_) == 0) {
        previous_fd_ = fd_;
        previous_size_ = read_;
    } else {
        ::close(fd_);
    }
    fd_ = -1;
    ++files_done_;
    if (settings_.progress) settings_.progress(files_done_, tree_.file_count, tree_.source_bytes, total_bytes_);
}

// Returns 0 only at the end of the stream: a file that is empty or wholly shared gives no bytes,
// so the loop moves on to the next. The capacity must be above 0, since a count of 0 is taken as
// the end of the file.
size_t FileDataReader::read(uint8_t* buffer, size_t capacity) {
    while (true) {
        if (fd_ < 0 && !open_next()) return 0;
        size_t n = 0;
        if (pending_next_ < pending_.size()) {
            n = std::min(capacity, pending_.size() - pending_next_);
            std::memcpy(buffer, pending_.data() + pending_next_, n);
            pending_next_ += n;
        } else {
            const ssize_t got = read_full(fd_, buffer, std::min<size_t>(capacity, size_t{1} << 20));
            if (got < 0) fail("read", path_);
            if (got == 0) {
                finish_file();
                continue;
            }
            n = static_cast<size_t>(got);
        }
        read_ += n;
        stream_bytes_ += n;
        crc_ = crc32_.add(crc_, buffer, n);
        if (settings_.progress)
            settings_.progress(files_done_, tree_.file_count, tree_.source_bytes + read_, total_bytes_);
        // read_ includes the shared prefix and stream_bytes_ does not, so each limit needs its own
        // check.
        if (read_ > kMostFileBytes)
            throw PackError("'" + path_ + "' is over 4294967295 bytes, the most an archive's file can hold");
        if (stream_bytes_ > kMostFileBytes)
            throw PackError("the files hold more than 4294967295 bytes together (at '" + item_->source_path +
                            "'), the most an archive's data stream can hold");
        return n;
    }
}

}  // namespace nax
