// The file-data stream read straight from the source files: each file in
// record order less the leading bytes it shares with the file before, so
// that the packer never holds a file whole.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <vector>

#include "compress/byte_io.h"
#include "packer/file_checks.h"
#include "packer/pack_tree.h"

namespace nax {

class FileDataReader : public ByteSource {
public:
    // Reads the files of `tree.items` under `root`.  As each file is read it
    // sets the item's size (what was read counts, should a file change
    // while it is packed), its CRC-32 over what went into the stream and
    // its shared prefix, when `settings` asks for them, and adds its size to
    // tree.source_bytes.
    FileDataReader(const std::string& root, PackedTree& tree, const PackSettings& settings);
    ~FileDataReader() override;
    FileDataReader(const FileDataReader&) = delete;
    FileDataReader& operator=(const FileDataReader&) = delete;

    // Throws PackError when a file cannot be opened or read, or when a file
    // or the stream outgrows what the archive's 32-bit sizes hold.
    size_t read(uint8_t* buffer, size_t capacity) override;

    // The stream's bytes so far.
    uint64_t stream_bytes() const { return stream_bytes_; }

    // The source paths of the files that changed while they were read: a
    // size other than the folder gave, or a change seen between opening
    // and the end of the file.  The archive holds what was read of each.
    const std::vector<std::string>& changed() const { return changed_; }

private:
    bool open_next();
    void finish_file();
    uint64_t shared_with_previous();
    [[noreturn]] void fail(const std::string& what, const std::string& path) const;

    const std::string root_;
    PackedTree& tree_;
    const PackSettings& settings_;
    size_t next_item_ = 0;
    size_t files_done_ = 0;
    uint64_t total_bytes_ = 0;  // the files' sizes when the folder was read
    uint64_t stream_bytes_ = 0;

    // The file being read, and the bytes of it already read (its shared
    // prefix among them).
    int fd_ = -1;
    PackItem* item_ = nullptr;
    std::string path_;
    uint64_t read_ = 0;
    uint32_t crc_ = 0;       // its CRC register
    struct stat opened_ {};  // its state when it was opened
    std::vector<std::string> changed_;
    const Crc32 crc32_;
    // Bytes read ahead while the shared prefix was looked for, not yet given out.
    std::vector<uint8_t> pending_;
    size_t pending_next_ = 0;

    // The file read before, kept open to compare the next one with, and its
    // state when it had been read: a change since then means it no longer
    // holds the bytes that went into the stream.
    int previous_fd_ = -1;
    uint64_t previous_size_ = 0;
    struct stat previous_stat_ {};
};

}  // namespace nax
