// The blocks behind the archive: comments (text, screen, picture) and the
// recovery record.  Each block is its body followed by a 16-byte trailer
// ending in "NAXC"; the stub finds them from the end of the file backwards,
// so the block appended last is handled first.
//
// Every function takes the file so far and the archive start offset:
// offsets in trailers count from the archive start.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "compress/compress.h"
#include "packer/archive_writer.h"
#include "packer/file_bytes.h"

namespace nax {

constexpr uint8_t kTextComment = 1;
constexpr uint8_t kScreenComment = 2;
constexpr uint8_t kPictureComment = 4;
constexpr uint8_t kRecoveryRecord = 5;
constexpr size_t kTrailerBytes = 16;

constexpr uint16_t kDefaultSectorSize = 512;
constexpr uint16_t kDefaultAreaCount = 16;

constexpr int kPictureWidth = 320;
constexpr int kPictureHeight = 200;
constexpr size_t kPaletteBytes = 768;
constexpr size_t kPictureBodyBytes = kPaletteBytes + kPictureWidth * kPictureHeight;  // 64,768

// One trailer as stored.
struct Trailer {
    uint32_t block_offset = 0;  // body start, from the archive start
    uint16_t sector_size = 0;
    uint16_t area_count = 0;
    uint8_t block_type = 0;
    uint8_t reserved = 0;
    uint16_t check_value = 0;
};

// The 16 bytes of a trailer, "NAXC" last.
Bytes encode_trailer(const Trailer& trailer);

// Appends a comment block of `block_type`: `content` compressed with
// nax::compress, scrambled from key byte 0 at the body's first byte, then
// its trailer.  False (error set) when the file has grown past what 32-bit
// offsets reach.
bool append_comment(FileImage& file, uint32_t archive_start, uint8_t block_type, const Bytes& content,
                    const ScrambleKey& key, int level, std::string& error);
inline bool append_comment(Bytes& file, uint32_t archive_start, uint8_t block_type, const Bytes& content,
                           const ScrambleKey& key, int level, std::string& error) {
    BytesImage image(file);
    return append_comment(image, archive_start, block_type, content, key, level, error);
}

// Appends a recovery record that protects everything from the archive
// start to the current end of the file: a check byte per sector, a parity
// slot per area, and a trailer with the record's check value.  False (error
// set) for a sector size or area count outside the limits the stub accepts.
// The sectors are read back from the file, and only the parity is held.
bool append_recovery_record(FileImage& file, uint32_t archive_start, uint16_t sector_size, uint16_t area_count,
                            std::string& error);
inline bool append_recovery_record(Bytes& file, uint32_t archive_start, uint16_t sector_size, uint16_t area_count,
                                   std::string& error) {
    BytesImage image(file);
    return append_recovery_record(image, archive_start, sector_size, area_count, error);
}

// A text or screen comment's content: the file's bytes as they are.
bool read_comment_file(const std::string& path, Bytes& content, std::string& error);

// Parses "SECTOR_SIZE,AREAS" (e.g. "512,16"); checks the limits.
bool parse_recovery_setting(const std::string& text, uint16_t& sector_size, uint16_t& area_count, std::string& error);
// The recovery record `nax pack` writes unless told otherwise, for
// `protected_bytes` of archive and blocks: parity of about 1.5 % of them,
// at least one 512-byte area and at most what the record can hold (63 areas
// of 1024 bytes).
void default_recovery_setting(uint64_t protected_bytes, uint16_t& sector_size, uint16_t& area_count);
// Why a sector size and area count cannot be used, or "" when they can.
std::string recovery_limits_error(uint32_t sector_size, uint32_t area_count);

// ---- reading the chain back (nax list, tests) ---------------------------------

struct ChainEntry {
    uint32_t trailer_position = 0;  // file offset of the trailer
    uint32_t block_start = 0;       // file offset of the body
    Trailer trailer;
};

// The blocks as the stub walks them: from the end of the file backwards,
// ending where the 16 bytes in front of a body are no trailer or a block
// start does not lie in front of its trailer.
std::vector<ChainEntry> read_trailer_chain(const FileBytes& file, uint32_t archive_start);

// Takes decoded bytes, a piece at a time; false stops the decoding.
using DecodedPiece = std::function<bool(const uint8_t* bytes, size_t count)>;

// Decodes the compressed stream at file offset `offset` (a comment body or
// the directory), scrambled from key byte 0 at its first byte, with the
// stub's decoder, and hands what it decodes to `take` as it comes: nothing
// is held, however much a small stream decodes to.  False when the stream
// does not decode, or the file cannot be read; true when it ends or `take`
// stops it.
bool decode_stream_at(const FileBytes& file, uint64_t offset, const ScrambleKey& key, const DecodedPiece& take);

struct RecoveryReport {
    bool usable = false;         // sector size and area count within the limits
    bool record_intact = false;  // the stored check bytes and parity match check_value
    uint32_t sector_count = 0;
    std::vector<uint32_t> bad_sectors;  // sector numbers whose check byte differs
    bool repairable = false;            // at most one bad sector per area
};

// Checks the protected range against a recovery record without changing
// anything, as the stub's scan does.  A file that cannot be read where the
// record reaches counts as ending there (file.error() tells).
RecoveryReport verify_recovery_record(const FileBytes& file, uint32_t archive_start, const ChainEntry& entry);

}  // namespace nax
