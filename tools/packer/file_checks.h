// The CRC block: the CRC-32 of every file, stored behind the archive so
// that the stub can check each file as it writes it.  Its layout is at the
// top of stub/extract/file_check.cpp.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "packer/archive_writer.h"
#include "packer/trailer_writer.h"

namespace nax {

constexpr uint8_t kFileChecks = 6;

// CRC-32 (zip's and PNG's) with the stub's own table and loop.
class Crc32 {
public:
    Crc32();
    uint32_t of(const uint8_t* data, size_t size) const;
    // Carries the register `crc` (started at kCrcStart, inverted at the
    // end) over `size` more bytes.
    uint32_t add(uint32_t crc, const uint8_t* data, size_t size) const;

private:
    std::array<uint8_t, 1024> table_;
};

// The CRC-32 of each file record's whole contents, in record order, from
// the directory records and the decoded file-data stream (each file less
// its shared prefix, which `version` below 0x13 reads as 0).
std::vector<uint32_t> file_crcs(const std::vector<DirEntry>& records, const Bytes& file_data, uint8_t version);

// Appends the CRC block: a compressed empty stream as its lead, scrambled
// with `key`, then the table.  False (error set) past 4 GiB.
bool append_file_checks(FileImage& file, uint32_t archive_start, const std::vector<uint32_t>& crcs,
                        const ScrambleKey& key, std::string& error);
inline bool append_file_checks(Bytes& file, uint32_t archive_start, const std::vector<uint32_t>& crcs,
                               const ScrambleKey& key, std::string& error) {
    BytesImage image(file);
    return append_file_checks(image, archive_start, crcs, key, error);
}

// The entries of a CRC block as the stub reads them; false when its table
// does not lie inside its body or cannot be read.
bool read_file_checks(const FileBytes& file, const ChainEntry& entry, std::vector<uint32_t>& crcs);

}  // namespace nax
