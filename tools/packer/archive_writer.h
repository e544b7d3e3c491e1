// Writing the archive that follows the stub: ArchiveHeader, file-data
// stream, directory stream, all scrambled with the stub's key.
//
// The low-level pieces are public so that tests can build unusual archives
// (odd directories, damaged streams) as well as regular ones.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace nax {

using Bytes = std::vector<uint8_t>;
using ScrambleKey = std::array<uint8_t, 4>;

// The key this build's stub holds.
ScrambleKey build_scramble_key();

// One directory record as it is stored (28 bytes).
struct DirEntry {
    uint32_t shared_prefix = 0;
    uint16_t parent_offset = 0xFFFF;  // pool offset of the parent's path; 0xFFFF: top level
    std::string name;                 // at most 12 characters
    uint8_t attributes = 0x20;        // 0x10: directory
    uint16_t file_time = 0;
    uint16_t file_date = 0;
    uint32_t size = 0;
};

Bytes encode_directory(const std::vector<DirEntry>& entries);

// XORs data[i] with key[(start + i) % 4].
void scramble(uint8_t* data, size_t size, const ScrambleKey& key, uint32_t start = 0);

struct ArchiveOptions {
    uint8_t version = 0x13;
    uint8_t method = 2;  // 0..3 compressed, 4 stored
    int level = 6;       // compression level for compressed streams
    ScrambleKey key = build_scramble_key();
};

// Header + file-data stream + directory stream.  `file_data` is the decoded
// file-data stream (every file's bytes less its shared prefix, in record
// order); `directory` the encoded records.
Bytes write_archive(const Bytes& file_data, const Bytes& directory, const ArchiveOptions& options);

// The DOS stub built alongside, as the packer embeds it.
const Bytes& stub_image();

}  // namespace nax
