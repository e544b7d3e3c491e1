// Writing the archive that follows the stub: ArchiveHeader, file-data
// stream, directory stream, all scrambled with the stub's key.
//
// The low-level pieces are public so that tests can build unusual archives
// (odd directories, damaged streams) as well as regular ones.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "compress/byte_io.h"
#include "packer/file_image.h"

namespace nax {

using Bytes = std::vector<uint8_t>;
using ScrambleKey = std::array<uint8_t, 4>;

constexpr size_t kArchiveHeaderBytes = 10;
constexpr size_t kDirectoryRecordBytes = 28;
constexpr size_t kNameFieldBytes = 13;  // 12 characters and the NUL
constexpr uint8_t kStoredMethod = 4;
constexpr uint8_t kCompressedMethod = 2;  // 0 to 3 decode alike
constexpr uint8_t kPrefixVersion = 0x13;  // shared prefixes count from here on
constexpr uint8_t kNoPrefixVersion = 0x12;
constexpr uint16_t kTopLevelParent = 0xFFFF;
constexpr uint8_t kFileAttributes = 0x20;       // archive
constexpr uint8_t kDirectoryAttributes = 0x10;  // directory

// The key this build's stub holds.
ScrambleKey build_scramble_key();

// One directory record as it is stored (28 bytes).
struct DirEntry {
    uint32_t shared_prefix = 0;
    uint16_t parent_offset = kTopLevelParent;  // pool offset of the parent's path; 0xFFFF: top level
    std::string name;                          // at most 12 characters
    uint8_t attributes = kFileAttributes;      // 0x10: directory
    uint16_t file_time = 0;
    uint16_t file_date = 0;
    uint32_t size = 0;
};

// The records back to back, 28 bytes each, no header.  A name longer than
// 12 characters is cut to 12 so that the record keeps its size.
Bytes encode_directory(const std::vector<DirEntry>& entries);

// XORs data[i] with key[(start + i) % 4].
void scramble(uint8_t* data, size_t size, const ScrambleKey& key, uint32_t start = 0);

struct ArchiveOptions {
    uint8_t version = kPrefixVersion;
    uint8_t method = kCompressedMethod;  // 0..3 compressed, 4 stored
    int level = 6;                       // compression level for compressed streams
    int threads = 1;                     // threads compressing the file data; any give the same bytes
    ScrambleKey key = build_scramble_key();
};

// Header + file-data stream + directory stream.  `file_data` is the decoded
// file-data stream (every file's bytes less its shared prefix, in record
// order); `directory` the encoded records.  The file data are compressed
// unless `method` is 4; the directory is always compressed.  Each of the two
// streams is scrambled from key byte 0 at its own first byte.
Bytes write_archive(const Bytes& file_data, const Bytes& directory, const ArchiveOptions& options);

// The same appended to `file` as the file data are read from `file_data`,
// so that neither they nor their stream is ever held whole.  `directory`
// is asked for the encoded records once the file data have all been read.
// What the source, `directory` or `file` throws passes through.
void write_archive(FileImage& file, ByteSource& file_data, const std::function<Bytes()>& directory,
                   const ArchiveOptions& options);

// The DOS stub built alongside, as the packer embeds it; a placeholder
// image (see placeholder_stub) when this build made no DOS stub.
const Bytes& stub_image();

// A tiny executable that only says it is a placeholder and ends: what
// stub_image gives in a build without the DOS stub.  Host runs (`nax run`)
// do not care which stub a file carries.
Bytes placeholder_stub();

// The size the executable header of `stub` declares (where the archive
// starts), or 0 when `stub` does not begin with an "MZ" header.
uint32_t declared_image_size(const Bytes& stub);

// One block behind the archive.  Given the file so far (stub, archive and
// the blocks appended before) and the archive start offset, it appends its
// body and its 16-byte trailer; false, with `error` set, refuses the pack.
using TrailerAction = std::function<bool(FileImage& file, uint32_t archive_start, std::string& error)>;

// Stub, archive, then each trailer action in order.  False with `error`
// set when the stub's declared size is not its length or an action fails.
bool assemble_self_extractor(const Bytes& stub, const Bytes& archive, const std::vector<TrailerAction>& trailers,
                             Bytes& file, std::string& error);

// The pieces of the same, for a file written as it goes: the stub first,
// false with `error` set when its declared size is not its length...
bool append_stub(FileImage& file, const Bytes& stub, std::string& error);
// ...then the archive (write_archive), then the trailer actions in order,
// false with `error` set when one fails.
bool append_trailers(FileImage& file, uint32_t archive_start, const std::vector<TrailerAction>& trailers,
                     std::string& error);

}  // namespace nax
