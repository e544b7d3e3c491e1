// From a source folder to the pieces of an archive: the walk in record
// order, DOS names and times, the directory records with their path-pool
// offsets, shared prefixes, and the file-data stream.
#pragma once

#include <cstdint>
#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "packer/archive_writer.h"
#include "packer/exclude_patterns.h"

namespace nax {

// The stub's limits, which an archive must keep.
constexpr uint32_t kMostFiles = 65535;            // file records, counted in 16 bits
constexpr uint64_t kMostFileBytes = 0xFFFFFFFFu;  // `size` and stream offsets are 32-bit
constexpr size_t kMostFilePathChars = 195;        // the current path: 196 bytes with its NUL
constexpr size_t kPathPoolBytes = 8192;           // every directory path with its NUL
// Shorter common beginnings are left to the compressor.  A shared prefix
// costs the stub a seek, a read and a write of its prefix store for the
// file, and a capture write for the file before; the compressor codes the
// same bytes, when they lie within its 32 KB window, as matches of up to
// 258 bytes for about 3 bytes each.  Below one 512-byte sector the saving
// is a handful of bytes and the extra disk work outweighs it.
constexpr uint32_t kMinSharedPrefix = 512;

// A refusal: the source holds something the format or the stub cannot take,
// or cannot be read.  The message names what and why.
class PackError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One directory or file of the source, in record order.
struct PackItem {
    std::string source_path;  // relative to the source root, '/' between names
    std::string dos_name;     // 8.3
    int parent = -1;          // index of the containing directory's item; -1: top level
    bool directory = false;
    uint16_t file_time = 0;
    uint16_t file_date = 0;
    uint64_t size = 0;           // files: bytes on the host
    uint32_t shared_prefix = 0;  // files: leading bytes shared with the file record before
    uint32_t crc32 = 0;          // files: CRC-32 of the whole contents, shared prefix included
};

// DOS packed time and date of a local broken-down time, in 2-second steps
// (odd seconds round down).  Times before 1980 become 1980-01-01 00:00:00
// and times after 2107 become 2107-12-31 23:59:58, the ends of DOS's range.
void dos_time_date(const std::tm& local, uint16_t& dos_time, uint16_t& dos_date);

// The DOS path of item `index`: its parents' names and its own, joined by
// backslashes.
std::string dos_path(const std::vector<PackItem>& items, size_t index);

// The directory records for `items`, which must list every directory before
// what it holds.  Each record's parent_offset is the offset of the parent's
// path in the stub's path pool, which holds the directory paths one behind
// the other with their NULs, in record order.  A directory record's
// shared_prefix is that of the next file record behind it (0 when none):
// the stub reads the field of whatever record follows a file as that
// file's next prefix, so a directory between two files passes the second
// file's prefix on.  Throws PackError beyond the stub's limits: more than
// 65535 files, a file over 4 GiB - 1, a file's path over 195 characters,
// directory paths over the 8192-byte pool.
std::vector<DirEntry> build_directory(const std::vector<PackItem>& items);

// The number of leading bytes `a` and `b` have in common.
size_t common_prefix(const uint8_t* a, size_t a_size, const uint8_t* b, size_t b_size);

// The shared prefix to record for a file whose common beginning with the
// file before is `common` bytes: `common`, or 0 below kMinSharedPrefix.
uint32_t chosen_shared_prefix(size_t common);


// What a pack needs for write_archive, and what it did to names.
struct PackedTree {
    std::vector<PackItem> items;  // record order
    std::vector<DirEntry> records;
    size_t file_count = 0;
    size_t directory_count = 0;
    uint64_t source_bytes = 0;  // every file's full size, added up
    std::vector<std::string> warnings;  // what scan_tree left out and why
};

struct PackSettings {
    bool share_prefixes = true;
    // Called as files are read: files done, files in all, bytes read, bytes
    // in all (as the files' sizes were when the folder was read).
    std::function<void(size_t, size_t, uint64_t, uint64_t)> progress;
    // Left out of the walk: what the patterns match, and the files with
    // these device and inode numbers (the output file, should it lie in
    // the source).
    ExcludePatterns excludes;
    std::vector<std::pair<dev_t, ino_t>> left_out;
};

// The items of the folder `root` in record order: each folder's files in
// name order, then its subfolders in name order, each subfolder directly
// followed by what it holds.  Names get their DOS form (map_dos_names);
// the top level never takes the names of the stub's temporary files.
// Symbolic links are followed; a link that loops back into its own
// ancestry, and anything that is neither file nor folder, is refused.  A
// link that leads nowhere is left out, with a line in `warnings`.  What
// `settings` leaves out is not looked at beyond its name.  Throws PackError
// when something cannot be read.
std::vector<PackItem> scan_tree(const std::string& root, const PackSettings& settings = {},
                                std::vector<std::string>* warnings = nullptr);

// scan_tree, then build_directory with the sizes found, which checks the
// limits before anything is read.  The file data are then read, and the
// items' sizes and shared prefixes set, by a FileDataReader
// (file_data_reader.h); the records are built again after that.  Throws
// PackError.
PackedTree pack_tree(const std::string& root, const PackSettings& settings);

}  // namespace nax
