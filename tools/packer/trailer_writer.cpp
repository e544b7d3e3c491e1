/*
 * Appends blocks to a file, each a body followed by a 16-byte trailer that gives the body's offset
 * from the archive start, and reads them back from the end of the file. A comment's body is
 * compressed, then scrambled; a recovery record's body is one check byte per sector, then the
 * parity. read_trailer_chain steps from each trailer to the start of its block and looks for
 * another trailer just before it. Its entries go to verify_recovery_record, which recomputes the
 * check bytes, while decode_stream_at unscrambles and unpacks a stream through the shared
 * g_stream.
 */
#include "packer/trailer_writer.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "decoder/unpack.h"
#include "packer/little_endian.h"
#include "platform/far.h"
#include "platform/flat/flat_sector_check.h"
#include "trailer/trailer.h"

namespace nax {

namespace {

uint16_t get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t get32(const uint8_t* p) { return get16(p) | static_cast<uint32_t>(get16(p + 2)) << 16; }

// The body's offset from the archive start, if the file is still short
// enough for 32-bit offsets (the trailer's own 16 bytes included).
bool body_offset(const FileImage& file, uint32_t archive_start, uint64_t body_bytes, uint32_t& offset,
                 std::string& error) {
    // The first test also keeps the subtraction below from wrapping, and the second makes the
    // result fit 32 bits.
    if (file.size() < archive_start || file.size() + body_bytes + kTrailerBytes > 0xFFFFFFFFull) {
        error = "the file would outgrow 4 GiB, which trailer offsets cannot reach";
        return false;
    }
    offset = static_cast<uint32_t>(file.size() - archive_start);
    return true;
}

}  // namespace

// The field order and widths must match the offsets read_trailer_chain uses: block offset at 0,
// sector size at 4, area count at 6, type at 8, reserved at 9, check value at 10 and the mark at
// 12.
Bytes encode_trailer(const Trailer& trailer) {
    Bytes out;
    put32(out, trailer.block_offset);
    put16(out, trailer.sector_size);
    put16(out, trailer.area_count);
    out.push_back(trailer.block_type);
    out.push_back(trailer.reserved);
    put16(out, trailer.check_value);
    out.insert(out.end(), {'N', 'A', 'X', 'C'});
    return out;
}

bool append_comment(FileImage& file, uint32_t archive_start, uint8_t block_type, const Bytes& content,
                    const ScrambleKey& key, int level, std::string& error) {
    // Compression comes before scrambling because file_read unscrambles the bytes before the
    // decoder gets them. Scrambling starts at position 0 of the body, wherever it lands in the
    // file, and decode_stream_at counts from 0 as well.
    Bytes body = compress(content, level);
    scramble(body.data(), body.size(), key, 0);
    Trailer trailer;
    trailer.block_type = block_type;
    // The offset is taken from the current file size, so this must come before the body is
    // appended. On failure the file is left unchanged.
    if (!body_offset(file, archive_start, body.size(), trailer.block_offset, error)) return false;
    file.append(body);
    file.append(encode_trailer(trailer));
    return true;
}

bool read_comment_file(const std::string& path, Bytes& content, std::string& error) {
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        error = "cannot open the comment '" + path + "': " + std::strerror(errno);
        return false;
    }
    content.clear();
    uint8_t chunk[65536];
    size_t n = 0;
    while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0) content.insert(content.end(), chunk, chunk + n);
    // fread returns 0 at the end of the file and on an error alike; ferror tells them apart and
    // has to be asked before the file is closed. After a failure `content` may hold the part read
    // so far.
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed) error = "cannot read the comment '" + path + "'";
    return !failed;
}

// Aims at parity of 1.5 percent of the protected bytes. For 1,000,000 bytes the target is 15,000,
// which selects 512-byte sectors and, rounded to the nearest, 29 areas: 14,848 bytes of parity.
void default_recovery_setting(uint64_t protected_bytes, uint16_t& sector_size, uint16_t& area_count) {
    // 512-byte sectors as long as 64 areas hold the parity (archives up to
    // about 2.2 MB), then 1024-byte ones, whose 63 areas are the most
    // parity a record holds (64,512 of 65,535 bytes).
    const uint64_t target = protected_bytes * 3 / 200;
    sector_size = target <= 64 * 512 ? 512 : 1024;
    const uint64_t most_areas = sector_size == 512 ? 64 : 63;
    const uint64_t areas = (target + sector_size / 2) / sector_size;
    // Even a tiny or empty archive gets one area, and a huge one stays at the most areas, so its
    // share of parity falls below the target.
    area_count = static_cast<uint16_t>(std::clamp<uint64_t>(areas, 1, most_areas));
}

// Returns an empty string for a valid pair. The callers rely on it before they divide by either
// number or size buffers from them.
std::string recovery_limits_error(uint32_t sector_size, uint32_t area_count) {
    if (sector_size < kMinSectorSize || sector_size > kMaxSectorSize || sector_size % 4 != 0)
        return "the sector size must be a multiple of 4 from 4 to 4096, not " + std::to_string(sector_size);
    if (area_count < 1 || area_count > kMaxAreaCount)
        return "the number of areas must be from 1 to 64, not " + std::to_string(area_count);
    // Both factors are already bounded here, so the product cannot overflow. 1024 x 64 is 65,536,
    // one too many, though each number is valid alone.
    if (sector_size * area_count > kMaxParityBytes)
        return "sector size x areas must be at most 65535, not " + std::to_string(sector_size * area_count);
    return "";
}

bool parse_recovery_setting(const std::string& text, uint16_t& sector_size, uint16_t& area_count, std::string& error) {
    const size_t comma = text.find(',');
    const auto number = [](const std::string& digits, uint32_t& value) {
        // Five digits at most keep stoul from throwing and the value within 32 bits. A second
        // comma ends up in the second number and is refused as a non-digit.
        if (digits.empty() || digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos)
            return false;
        value = static_cast<uint32_t>(std::stoul(digits));
        return true;
    };
    uint32_t size = 0;
    uint32_t areas = 0;
    if (comma == std::string::npos || !number(text.substr(0, comma), size) || !number(text.substr(comma + 1), areas)) {
        error = "wants SECTOR_SIZE,AREAS such as 512,16, not '" + text + "'";
        return false;
    }
    // The limits are checked on the 32-bit values, before narrowing could turn 65,537 into 1. The
    // outputs are set only once both numbers have passed.
    error = recovery_limits_error(size, areas);
    if (!error.empty()) return false;
    sector_size = static_cast<uint16_t>(size);
    area_count = static_cast<uint16_t>(areas);
    return true;
}

bool append_recovery_record(FileImage& file, uint32_t archive_start, uint16_t sector_size, uint16_t area_count,
                            std::string& error) {
    error = recovery_limits_error(sector_size, area_count);
    if (!error.empty()) return false;
    if (file.size() < archive_start) {
        error = "the file ends before its archive starts";
        return false;
    }
    // Fixed before anything is appended: the file grows inside the loop, and the check bytes must
    // not become part of the range they protect.
    const uint64_t protected_end = file.size();
    const uint64_t protected_bytes = protected_end - archive_start;
    // Rounded up, so a short last sector gets its check byte too: 1000 bytes in 512-byte sectors
    // make 2.
    const uint64_t sector_count = (protected_bytes + sector_size - 1) / sector_size;
    const size_t parity_bytes = size_t{sector_size} * area_count;
    Trailer trailer;
    // The body starts right where the protected range ends, so block_offset is also the length of
    // that range; verify_recovery_record derives the sector count from it.
    if (!body_offset(file, archive_start, sector_count + parity_bytes, trailer.block_offset, error)) return false;

    // The sectors are read back a batch at a time, and their check bytes go
    // out behind the protected range as they are made, so that only the
    // parity is held whole.  A batch is 256 KB, or 32,768 sectors where they
    // are smaller than 8 bytes: the check kernel counts sectors in 16 bits.
    const size_t batch_sectors = std::min<size_t>((size_t{1} << 18) / sector_size, 0x8000);
    Bytes batch(batch_sectors * sector_size);
    Bytes check_bytes;
    check_bytes.reserve(batch_sectors);
    uint16_t check_sum = 0;
    Bytes parity(parity_bytes);
    for (uint64_t first = 0; first < sector_count; first += batch_sectors) {
        const uint64_t start = archive_start + first * sector_size;
        const size_t n = static_cast<size_t>(std::min<uint64_t>(batch.size(), protected_end - start));
        file.read_at(start, batch.data(), n);
        // The parity and check byte of a short last sector are made as if zeros followed it. The
        // verifier fills it the same way, or its check byte would not match.
        std::fill(batch.begin() + static_cast<std::ptrdiff_t>(n), batch.end(), 0);  // the last sector's tail
        const size_t sectors = (n + sector_size - 1) / sector_size;
        check_bytes.resize(sectors);
        // Sector k belongs to area k modulo the area count, counted over the whole archive. A
        // batch therefore passes on the area of its first sector: with 512 sectors a batch and 10
        // areas, the second batch starts at area 2.
        far_xor_check_sectors(far_from_near(parity.data()), sector_size, area_count,
                              static_cast<uint16_t>(first % area_count), batch.data(), static_cast<uint16_t>(sectors),
                              check_bytes.data());
        for (const uint8_t check : check_bytes) check_sum = check_byte_checksum_step(check_sum, check);
        file.append(check_bytes);
    }
    const uint16_t parity_sum = parity_checksum(far_from_near(parity.data()), static_cast<uint16_t>(parity_bytes));

    trailer.sector_size = sector_size;
    trailer.area_count = area_count;
    trailer.block_type = kRecoveryRecord;
    // One value covers both parts of the body: the running checksum of the check bytes, in sector
    // order, xored with that of the parity.
    trailer.check_value = static_cast<uint16_t>(check_sum ^ parity_sum);
    file.append(parity);
    file.append(encode_trailer(trailer));
    return true;
}

// ---- reading the chain back ------------------------------------------------------

std::vector<ChainEntry> read_trailer_chain(const FileBytes& file, uint32_t archive_start) {
    // Entries come out last block first. A file without a trailer at its end gives an empty chain,
    // as does one too large for 32-bit positions.
    std::vector<ChainEntry> chain;
    if (file.size() < kTrailerBytes || file.size() > 0xFFFFFFFFull) return chain;
    uint64_t position = file.size() - kTrailerBytes;
    for (;;) {
        uint8_t p[kTrailerBytes];
        if (!file.read(position, p, sizeof p) || std::memcmp(p + 12, "NAXC", 4) != 0) break;
        ChainEntry entry;
        entry.trailer_position = static_cast<uint32_t>(position);
        entry.trailer.block_offset = get32(p);
        entry.trailer.sector_size = get16(p + 4);
        entry.trailer.area_count = get16(p + 6);
        entry.trailer.block_type = p[8];
        entry.trailer.reserved = p[9];
        entry.trailer.check_value = get16(p + 10);
        entry.block_start = archive_start + entry.trailer.block_offset;  // 32-bit, as the stub adds
        // A block may not start behind its own trailer, and there must be room for another trailer
        // before it. Each step thus goes back at least 16 bytes, so the loop ends and `position`
        // cannot wrap.
        if (entry.block_start > position || entry.block_start < kTrailerBytes) break;
        chain.push_back(entry);
        position = entry.block_start - kTrailerBytes;
    }
    return chain;
}

namespace {

// The source and the sink of decode_stream_at.
struct FileStream {
    const FileBytes* file;
    uint64_t position;
    ScrambleKey key;
    // Counted from the start of the stream, unlike `position`, which is an offset in the file.
    uint32_t scramble_position;
    const DecodedPiece* take;
    // file_read returns 0 both at the end of the data and after a failed read; this flag keeps the
    // two apart for decode_stream_at.
    bool unreadable;
};
// The callbacks given to unpack have no context argument, so their state lives here. Only one
// decode can run at a time, and a `take` callback must not start another.
FileStream g_stream;

int16_t file_read(FarPtr buffer, uint16_t capacity) {
    const uint64_t left = g_stream.file->size() - g_stream.position;
    // The count is returned as a signed 16-bit number, hence the cap at 0x7FFF even if the buffer
    // has more room.
    const uint16_t n = static_cast<uint16_t>(std::min<uint64_t>({left, capacity, 0x7FFF}));
    if (!g_stream.file->read(g_stream.position, buffer.address, n)) {
        g_stream.unreadable = true;
        return 0;
    }
    scramble(buffer.address, n, g_stream.key, g_stream.scramble_position);
    g_stream.position += n;
    g_stream.scramble_position += n;
    return static_cast<int16_t>(n);
}

uint16_t file_write(FarPtr buffer, uint16_t count) { return (*g_stream.take)(buffer.address, count) ? 0 : 1; }

}  // namespace

bool decode_stream_at(const FileBytes& file, uint64_t offset, const ScrambleKey& key, const DecodedPiece& take) {
    // file_read subtracts the position from the file size, which would wrap for an offset beyond
    // the end.
    if (offset > file.size()) return false;
    // The decoder works in 64 KB and may touch a few bytes behind it.
    std::vector<uint8_t> work_area(65536 + 16);
    g_stream = FileStream{&file, offset, key, 0, &take, false};
    const bool decoded = unpack(far_from_near(work_area.data()), file_read, file_write) == kUnpackOk;
    return decoded && !g_stream.unreadable;
}

RecoveryReport verify_recovery_record(const FileBytes& file, uint32_t archive_start, const ChainEntry& entry) {
    RecoveryReport report;
    const Trailer& t = entry.trailer;
    // The numbers come from the file, so they are checked before they serve as divisors and buffer
    // sizes. When they fail, only `usable` has been set.
    report.usable = recovery_limits_error(t.sector_size, t.area_count).empty();
    if (!report.usable) return report;
    const uint16_t size = t.sector_size;
    const size_t parity_bytes = size_t{size} * t.area_count;
    const uint64_t protected_end = std::min<uint64_t>(uint64_t{archive_start} + t.block_offset, file.size());
    report.sector_count = static_cast<uint32_t>((uint64_t{t.block_offset} + size - 1) / size);
    // The parity behind the check bytes; what lies behind the end of the
    // file counts as zeros.
    Bytes parity(parity_bytes, 0);
    const uint64_t parity_at = uint64_t{entry.block_start} + report.sector_count;
    if (parity_at < file.size())
        file.read(parity_at, parity.data(), static_cast<size_t>(std::min<uint64_t>(parity_bytes, file.size() - parity_at)));
    uint16_t check_sum = 0;
    std::vector<uint32_t> bad_per_area(t.area_count, 0);
    // The sectors are checked in runs of whole ones, a megabyte at most; a
    // last sector cut short by the range's end is checked zero-filled.
    const uint32_t most_in_run = std::min<uint32_t>(4096, (1u << 20) / size);
    Bytes sectors(size_t{most_in_run} * size);
    Bytes checks(most_in_run), stored(most_in_run);
    for (uint32_t k = 0; k < report.sector_count;) {
        const uint64_t start = uint64_t{archive_start} + uint64_t{k} * size;
        const uint64_t stored_at = uint64_t{entry.block_start} + k;
        if (start >= protected_end || stored_at >= file.size()) break;  // the stub's scan ends there too
        // The run ends at whichever comes first: the last whole sector of the range, the last
        // check byte in the file, the last sector or the buffer's size. The loop's test leaves the
        // last three at 1 or more, so 0 means a partial sector: of 1000 bytes in 512-byte sectors,
        // sector 1 has 488 and is read alone over zeros.
        const uint64_t run = std::min<uint64_t>({(protected_end - start) / size, file.size() - stored_at,
                                                 uint64_t{report.sector_count} - k, most_in_run});
        uint32_t count = static_cast<uint32_t>(run);
        bool read = false;
        if (count == 0) {
            std::fill(sectors.begin(), sectors.begin() + size, 0);
            count = 1;
            read = file.read(start, sectors.data(), static_cast<size_t>(protected_end - start));
        } else {
            read = file.read(start, sectors.data(), size_t{count} * size);
        }
        if (!read || !file.read(stored_at, stored.data(), count)) break;
        sector_checks(sectors.data(), size, static_cast<uint16_t>(count), checks.data());
        for (uint32_t j = 0; j < count; ++j, ++k) {
            const uint8_t s = stored[j];
            // The sum runs over the stored check bytes, not the recomputed ones, so
            // `record_intact` speaks for the record itself and damaged sectors do not change it.
            check_sum = check_byte_checksum_step(check_sum, s);
            if (checks[j] != s) {
                report.bad_sectors.push_back(k);
                ++bad_per_area[k % t.area_count];
            }
        }
    }
    const uint16_t parity_sum = parity_checksum(far_from_near(parity.data()), static_cast<uint16_t>(parity_bytes));
    report.record_intact = static_cast<uint16_t>(check_sum ^ parity_sum) == t.check_value;
    // Parity can restore one sector per area. With 16 areas, bad sectors 3 and 4 are in different
    // areas and can be repaired; 3 and 19 share area 3 and cannot. `record_intact` is not
    // considered here.
    report.repairable = std::all_of(bad_per_area.begin(), bad_per_area.end(), [](uint32_t n) { return n <= 1; });
    return report;
}

}  // namespace nax
