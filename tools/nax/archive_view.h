// What a self-extracting file holds, read without running any DOS code or
// writing anything: the header, the directory's records with their paths,
// the blocks behind the archive, the stored CRCs and the recovery record's
// verdict.  nax list shows it; nax run and nax test use its paths.
//
// Nothing that decodes is held whole: a small hostile file may decode to
// gigabytes.  The directory is walked record by record as it decodes, with
// folder paths kept as the stub keeps them (in 8192 bytes); a comment's
// bytes are kept up to kKeptCommentBytes, all comments' together up to
// kKeptCommentsBytes, and counted beyond.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "packer/archive_writer.h"
#include "packer/file_bytes.h"
#include "packer/file_checks.h"
#include "packer/trailer_writer.h"

namespace nax {

// More than any comment the stub shows: a picture is 64,768 bytes, a full
// screen 4,000, and text scrolls past.
constexpr size_t kKeptCommentBytes = 1 << 20;
// What all of a file's comments keep together: a small file can hold
// hundreds of comments that each decode to a megabyte (one of 1.1 MB in
// 1.1 KB), and nax list kept them all, 211 MB for a file of 1.1 MB.  The
// comments behind the first few megabytes are counted but keep nothing.
constexpr size_t kKeptCommentsBytes = 4 * kKeptCommentBytes;

struct ViewEntry {
    std::string path;  // the stored DOS path, folders joined by '\'
    bool folder = false;
    uint32_t size = 0;
    uint16_t dos_time = 0;
    uint16_t dos_date = 0;
    uint32_t shared = 0;  // bytes of shared prefix with the file before
    // The prefix is longer than the file or the file before (or the first
    // file has one): a damaged record, on which the stub's run fails.
    bool shared_too_long = false;
    std::optional<uint32_t> crc;
    // The first folder whose path does not fit the stub's path pool: the
    // stub makes neither it nor any folder after it.
    bool pool_full_from_here = false;
};

// One block behind the archive.
struct ViewBlock {
    uint8_t type = 0;
    uint32_t stored = 0;  // bytes of body in the file
    uint16_t sector_size = 0;
    uint16_t area_count = 0;
    // A comment: whether its stream decodes.  The CRC block: whether its
    // table lies inside it.  A recovery record: whether it matches the
    // archive and itself.
    bool intact = false;
    uint64_t size = 0;  // a comment's decoded bytes
    Bytes content;      // the first of them, as many as the limits keep
    size_t crc_entries = 0;
    // A recovery record's verdict, with its bad sectors counted in
    // bad_sector_count; only ViewRecovery keeps their numbers.  A file can
    // chain thousands of records, each finding a bad sector in most of the
    // file behind it: kept, the numbers took 447 MB for a file of 129 KB.
    RecoveryReport report;
    size_t bad_sector_count = 0;
    // False for a recovery record whose sectors the stub does not read: it
    // reads those of the first usable record it meets, which protects the
    // others, and only checks the limits of the rest (report.usable).
    bool scanned = true;
};

struct ViewRecovery {
    bool present = false;
    uint16_t sector_size = 0;
    uint16_t area_count = 0;
    RecoveryReport report;
    // Everything the record protects matches it, and the record itself.
    bool intact() const { return report.usable && report.record_intact && report.bad_sectors.empty(); }
};

struct ArchiveView {
    std::string path;
    // Why the file could not be read as a self-extracting file at all, to
    // follow its name ("is not a DOS executable"; then nothing below is
    // filled in), or "".
    std::string error;
    // The file itself, read as it is needed (shared by the view's copies).
    std::shared_ptr<const FileBytes> file;
    uint32_t stub_bytes = 0;  // the executable image in front of the archive
    uint8_t version = 0;
    uint8_t method = 0;
    uint32_t directory_offset = 0;
    ScrambleKey key{};
    bool key_from_file = false;  // the key came from the file's own stub
    // Why the directory cannot be read, or "".
    std::string directory_error;
    size_t files = 0, folders = 0;
    uint64_t bytes = 0;             // the files' sizes together
    size_t prefixes_too_long = 0;   // file records with shared_too_long
    std::vector<ViewBlock> blocks;  // in the order the stub handles them
    bool has_crcs = false;
    std::vector<uint32_t> crcs;  // of the CRC block nearest the archive
    ViewRecovery recovery;

    // Nothing shown is known to be damaged.
    bool intact() const;
};

// How much of the blocks behind the archive is read: all of them (comments
// decoded, the recovery record checked against the archive), or only the
// stored CRCs, for a caller that wants the records and leaves the checks to
// the stub's own run.
enum class ViewDepth : uint8_t { everything, records };

// Reads `path`: everything but the records themselves.  The key is `key`
// when given, else the file's own stub's, else this build's.
ArchiveView read_archive_view(const std::string& path, const std::optional<ScrambleKey>& key,
                              ViewDepth depth = ViewDepth::everything);

// Hands the directory's records to `take` in order, as they decode; false
// when the directory cannot be read (view.file->error() tells when the file
// itself could not).
bool walk_entries(const ArchiveView& view, const std::function<void(const ViewEntry&)>& take);

// The stored paths of the archive's files, at most `most` of them.
std::vector<std::string> file_paths(const ArchiveView& view, size_t most);

// A block's kind in words ("text comment", "recovery record", ...).
const char* block_name(uint8_t type);

// "1994-03-01T12:30:04": a DOS date and time as ISO 8601 local time.
std::string iso_dos_time(uint16_t dos_time, uint16_t dos_date);

}  // namespace nax
