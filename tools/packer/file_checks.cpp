/*
 * Computes a CRC per packed file and keeps the list in a trailer block behind the archive.
 * file_crcs rebuilds each file from the decoded stream. append_file_checks writes a scrambled
 * empty compressed stream, the CRCs and the trailer, and read_file_checks gets the CRCs back. Both
 * rely on sector_size holding the length of that leading stream.
 */
#include "packer/file_checks.h"

#include <algorithm>
#include <array>

#include "compress/compress.h"
#include "extract/file_check.h"
#include "packer/little_endian.h"

namespace nax {

Crc32::Crc32() { far_crc32_table(far_from_near(table_.data())); }

uint32_t Crc32::add(uint32_t crc, const uint8_t* data, size_t size) const {
    const FarPtr table = far_from_near(const_cast<uint8_t*>(table_.data()));
    while (size != 0) {
        // The step is 16 bits wide, so 100000 bytes go as three steps of 32768 and one of 1696.
        const uint16_t step = static_cast<uint16_t>(std::min<size_t>(size, 0x8000));
        crc = far_crc32(crc, far_from_near(const_cast<uint8_t*>(data)), step, table);
        data += step;
        size -= step;
    }
    return crc;
}

uint32_t Crc32::of(const uint8_t* data, size_t size) const { return ~add(kCrcStart, data, size); }

std::vector<uint32_t> file_crcs(const std::vector<DirEntry>& records, const Bytes& file_data, uint8_t version) {
    const Crc32 crc32;
    std::vector<uint32_t> crcs;
    Bytes previous;
    Bytes current;
    size_t offset = 0;
    for (const DirEntry& record : records) {
        // Directories get no CRC and leave previous alone, so the next file shares its prefix with
        // the last file before them.
        if ((record.attributes & kDirectoryAttributes) != 0) {
            offset += record.size;
            continue;
        }
        // With 100 previous bytes, shared_prefix 30 and size 120, 30 bytes come from the previous
        // file and 90 from the stream. The clamps keep records that claim more inside both
        // buffers.
        const size_t prefix = std::min<size_t>(version >= kPrefixVersion ? record.shared_prefix : 0, previous.size());
        const size_t from = std::min(offset, file_data.size());
        const size_t stream_bytes =
            std::min<size_t>(record.size - std::min<size_t>(record.size, prefix), file_data.size() - from);
        current.assign(previous.begin(), previous.begin() + static_cast<std::ptrdiff_t>(prefix));
        current.insert(current.end(), file_data.begin() + static_cast<std::ptrdiff_t>(from),
                       file_data.begin() + static_cast<std::ptrdiff_t>(from + stream_bytes));
        offset += stream_bytes;
        crcs.push_back(crc32.of(current.data(), current.size()));
        previous.swap(current);
    }
    return crcs;
}

bool append_file_checks(FileImage& file, uint32_t archive_start, const std::vector<uint32_t>& crcs,
                        const ScrambleKey& key, std::string& error) {
    Bytes body = compress(Bytes{}, 1);
    scramble(body.data(), body.size(), key, 0);
    Trailer trailer;
    trailer.block_type = kFileChecks;
    // Taken before the CRCs join body, so it counts the leading stream only; the CRCs stay
    // unscrambled.
    trailer.sector_size = static_cast<uint16_t>(body.size());
    for (uint32_t crc : crcs) put32(body, crc);
    if (file.size() < archive_start || file.size() + body.size() + kTrailerBytes > 0xFFFFFFFFull) {
        error = "the file would outgrow 4 GiB, which trailer offsets cannot reach";
        return false;
    }
    trailer.block_offset = static_cast<uint32_t>(file.size() - archive_start);
    file.append(body);
    file.append(encode_trailer(trailer));
    return true;
}

bool read_file_checks(const FileBytes& file, const ChainEntry& entry, std::vector<uint32_t>& crcs) {
    crcs.clear();
    const uint32_t lead = entry.trailer.sector_size;
    if (lead > entry.trailer_position - entry.block_start) return false;
    // 64 bits keep at + 4 from wrapping near 4 GiB. Block start 1000, lead 5 and trailer 1017 give
    // reads at 1005, 1009 and 1013.
    for (uint64_t at = uint64_t{entry.block_start} + lead; at + 4 <= entry.trailer_position; at += 4) {
        uint8_t b[4];
        if (!file.read(at, b, sizeof b)) return false;
        crcs.push_back(b[0] | b[1] << 8 | b[2] << 16 | static_cast<uint32_t>(b[3]) << 24);
    }
    return true;
}

}  // namespace nax
