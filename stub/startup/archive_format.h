// The self-extracting file's layout: executable header, ArchiveHeader,
// DirectoryRecord and TrailerBlock.  All numbers are little-endian.
#pragma once

#include <stdint.h>

// Executable header: only its first 6 bytes are read.
constexpr uint16_t kMzSignature = 0x5A4D;  // "MZ"
constexpr uint16_t kExeHeaderBytesRead = 6;
constexpr uint32_t kPageSize = 512;

// Archive start = size of the executable image the header declares.
constexpr uint32_t archive_start_offset(uint16_t pages, uint16_t bytes_in_last_page) {
    return bytes_in_last_page == 0 ? uint32_t{pages} * kPageSize
                                   : (uint32_t{pages} - 1) * kPageSize + bytes_in_last_page;
}

// ArchiveHeader, 10 bytes at the archive start.
struct ArchiveHeader {
    uint8_t magic[4];  // "NAX>"
    uint8_t version;
    uint8_t method;
    uint32_t directory_offset;  // from the archive start
} __attribute__((packed));
static_assert(sizeof(ArchiveHeader) == 10, "ArchiveHeader is 10 bytes");

constexpr uint32_t kArchiveMagic = 0x3E58414E;  // "NAX>" read as one value
constexpr uint8_t kMethodStored = 4;
constexpr uint8_t kPrefixVersion = 0x13;  // shared prefixes count from this version on

// DirectoryRecord, 28 bytes.
struct DirectoryRecord {
    uint32_t shared_prefix;
    uint16_t parent_offset;  // path pool offset of the parent's path; 0xFFFF: top level
    char name[13];
    uint8_t attributes;
    uint16_t file_time;
    uint16_t file_date;
    uint32_t size;
} __attribute__((packed));
static_assert(sizeof(DirectoryRecord) == 28, "DirectoryRecord is 28 bytes");

constexpr uint16_t kTopLevel = 0xFFFF;
constexpr uint8_t kDirectoryAttribute = 0x10;

// TrailerBlock, the last 16 bytes of every trailer block.
struct TrailerBlock {
    uint32_t block_offset;  // body start, from the archive start
    uint16_t sector_size;
    uint16_t area_count;
    uint8_t block_type;
    uint8_t reserved;
    uint16_t check_value;
    uint8_t magic[4];  // "NAXC"
} __attribute__((packed));
static_assert(sizeof(TrailerBlock) == 16, "TrailerBlock is 16 bytes");

constexpr uint32_t kTrailerMagic = 0x4358414E;  // "NAXC" read as one value
constexpr uint8_t kBlockTextComment = 1;
constexpr uint8_t kBlockScreenComment = 2;
constexpr uint8_t kBlockPictureComment = 4;
constexpr uint8_t kBlockRecoveryRecord = 5;
constexpr uint8_t kBlockFileChecks = 6;  // the CRC of every file (extract/file_check.cpp)

// Temporary files in the current directory (inline: one copy in the image).
inline constexpr char kDirectoryFileName[] = "$DIR$KI$.TM~";
inline constexpr char kPrefixStoreName[] = "$REP$TMP.TM~";
