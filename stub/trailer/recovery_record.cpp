// The recovery record: one check byte per sector of the protected range
// (the archive from its header up to the record's body) and one XOR parity
// slot per area, sector k belonging to area k mod area_count.  The check
// reads the sectors through a second handle, finds the bad ones, rebuilds
// an area's single bad sector from its parity and, when the user agrees,
// writes it back into the stub's own file.
#include "platform/console.h"
#include "platform/messages.h"
#include "startup/run_state.h"
#include "trailer/trailer.h"

namespace {

constexpr uint16_t kCheckByteChunk = 512;
// Sectors checked in one far_xor_check_sectors call: the DOS buffer holds
// eight of the 512-byte sectors most records use, the host's 64.
#if defined(NAX_DOS)
constexpr uint16_t kSectorsAtOnce = 8;
#else
constexpr uint16_t kSectorsAtOnce = 64;
#endif
constexpr uint32_t kNoBadSector = 0xFFFFFFFF;
constexpr uint32_t kManyBadSectors = 0xFFFFFFFE;
constexpr uint8_t kEscapeScan = 1;

// The sectors are read into the copy buffer on DOS, which has no memory to
// spare.  The host reads them 32 KB at a time into a buffer of their own:
// a twelve-megabyte archive then takes 370 reads instead of 2,900.
#if defined(NAX_DOS)
constexpr uint16_t kSectorBufferBytes = kCopyBufferBytes;
constexpr uint8_t* g_sector_buffer = g_copy_buffer;
#else
constexpr uint16_t kSectorBufferBytes = 32768;
uint8_t g_sector_buffer[kSectorBufferBytes];
#endif
static_assert(kMaxSectorSize <= kSectorBufferBytes, "a sector fits in the sector buffer");

// Per area: the file position of its one bad sector, or one of the two
// markers above.
uint32_t g_bad_sectors[kMaxAreaCount];

// The stored check bytes, 512 at a time.  They live in the work area, which
// nothing else uses during the check, to spare the stub's own memory.
struct CheckBytes {
    uint16_t cursor;
    uint16_t end;

    void refill() {
        cursor = 0;
        end = read_bytes(g_run.archive, g_run.work_area, kCheckByteChunk);
    }
};

uint16_t rotate_left(uint16_t v, unsigned bits) { return static_cast<uint16_t>(v << bits | v >> (16 - bits)); }

bool is_key(Key key, char upper) { return key.character == upper || key.character == upper + ('a' - 'A'); }

// Writes each area's rebuilt sector back through a read/write handle.
// False when the file cannot be opened for writing: nothing is written, and
// the user, who asked for the repair, is told so on a line of its own.  A
// sector not written back leaves the archive damaged.
bool repair(FileHandle* sectors, FarPtr parity, uint16_t sector_size, uint16_t area_count) {
    close_file(*sectors);
    set_file_attributes(g_run.own_path, 0);
    if (!open_file(g_run.own_path, Access::read_write, sectors)) {
        print_string(msg::write_error);
        new_line();
        note_outcome(Outcome::damaged);
        return false;
    }
    const uint32_t protected_end = g_run.archive_start + g_trailer.block_offset;
    for (uint16_t area = 0; area < area_count; ++area) {
        const uint32_t entry = g_bad_sectors[area];
        if (entry == kNoBadSector || entry == kManyBadSectors) continue;
        // A short last sector is written only as far as the protected range
        // goes: the record behind it stays as it is.
        const uint32_t room = protected_end - entry;
        const uint16_t length = room < sector_size ? static_cast<uint16_t>(room) : sector_size;
        uint16_t written = 0;
        seek_from_start(*sectors, entry);
        // A star stands for a sector written back whole; a failed or short
        // write says so instead of passing for a repair.
        if (write_file(*sectors, far_add(parity, static_cast<uint16_t>(area * sector_size)), length, &written) &&
            written == length)
            print_char('*');
        else {
            print_string(msg::write_error);
            note_outcome(Outcome::damaged);
        }
    }
    new_line();
    return true;
}

}  // namespace

bool recovery_record_usable(const TrailerBlock& trailer) {
    return trailer.sector_size >= kMinSectorSize && trailer.sector_size <= kMaxSectorSize &&
           trailer.sector_size % 4 == 0 && trailer.area_count >= 1 && trailer.area_count <= kMaxAreaCount &&
           uint32_t{trailer.sector_size} * trailer.area_count <= kMaxParityBytes;
}

uint8_t sector_check_byte(const uint8_t* sector, uint16_t size) {
    uint16_t v = kSectorCheckStart;
    for (uint16_t i = 0; i < size; ++i) v = sector_check_step(v, sector[i]);
    return sector_check_finish(v);
}

uint16_t check_byte_checksum_step(uint16_t sum, uint8_t s) {
    const uint16_t top = sum >> 15;
    sum = rotate_left(sum, 1);
    return static_cast<uint16_t>((sum & 0xFF00) | ((sum + s + top) & 0xFF));
}

uint16_t parity_checksum(FarPtr parity, uint16_t size) {
    // size is at most 65,532 (a multiple of 4), so i + 4 never wraps.
    uint32_t p = 0;
    for (uint16_t i = 0; i < size; i = static_cast<uint16_t>(i + 4)) {
        const uint32_t top = p >> 31;
        p = (p << 1 | top) + far_get32(far_add(parity, i)) + top;
    }
    return static_cast<uint16_t>(p);
}

bool check_recovery_record(bool scan) {
    // The protected range runs from the archive start to the record's body,
    // which the walk has found in front of its trailer.  That holds only
    // when the sum does not wrap: a wrapped block_offset would have the scan
    // read, and a repair write, up to block_offset bytes, the record and
    // what lies behind it included.
    if (!recovery_record_usable(g_trailer) || g_run.archive_start + g_trailer.block_offset < g_run.archive_start) {
        print_string(msg::bad_drr);
        note_outcome(Outcome::damaged);
        return false;
    }
    if (!scan) return false;
    const uint16_t sector_size = g_trailer.sector_size;
    const uint16_t area_count = g_trailer.area_count;
    const uint16_t parity_size = static_cast<uint16_t>(sector_size * area_count);

    FileHandle sectors = 0;
    if (!open_file(g_run.own_path, Access::read_only, &sectors)) return false;
    seek_from_start(sectors, g_run.archive_start);
    FarPtr parity{};
    if (!allocate_memory(static_cast<uint16_t>((uint32_t{parity_size} + 15) / 16), &parity)) {
        print_string(msg::not_enough_mem_drr);
        close_file(sectors);
        return false;
    }

    // The parity block stands behind the check bytes, one per sector.  A
    // block cut short by the end of the file reads as zeros behind its end.
    const uint32_t record_start = file_position(g_run.archive);
    const uint32_t block_offset = g_trailer.block_offset;
    const uint32_t sector_count = block_offset / sector_size + (block_offset % sector_size != 0);
    seek_from_start(g_run.archive, record_start + sector_count);
    far_zero(parity, read_bytes(g_run.archive, parity, parity_size), parity_size);
    const uint16_t parity_sum = parity_checksum(parity, parity_size);
    seek_from_start(g_run.archive, record_start);

    for (uint16_t area = 0; area < area_count; ++area) g_bad_sectors[area] = kNoBadSector;
    CheckBytes stored{};
    stored.refill();
    // The sectors are read as many as the buffer holds at a time; `batch`
    // bytes of them are in it, the next one at `offset`.  After a failed
    // read they are read again one at a time from the first of that read,
    // so that the sectors in front of the fault are judged before it is
    // reported.
    uint16_t room = static_cast<uint16_t>(kSectorBufferBytes / sector_size * sector_size);
    uint16_t batch = 0;
    uint16_t offset = 0;
    uint32_t sector_position = g_run.archive_start;
    uint32_t left = block_offset;
    uint16_t bad_count = 0;
    uint16_t check_sum = 0;
    uint16_t area = 0;
    // The check bytes of the group of sectors in hand, `checked` of its
    // `ahead` sectors judged.
    uint8_t checks[kSectorsAtOnce];
    uint16_t ahead = 0;
    uint16_t checked = 0;
    bool verdict = true;
    for (;;) {
        // A record that ends before its check bytes do cannot judge the
        // sectors behind them: the scan ends there.
        if (stored.cursor >= stored.end) break;
        if (offset == batch) {
            const uint16_t wanted = left < room ? static_cast<uint16_t>(left) : room;
            if (wanted == 0) break;
            offset = 0;
            if (!read_file(sectors, far_from_near(g_sector_buffer), wanted, &batch)) {
                batch = 0;
                if (room != sector_size) {
                    room = sector_size;
                    seek_from_start(sectors, sector_position);
                    continue;
                }
                print_string(msg::read_error);
                note_outcome(Outcome::damaged);
                verdict = false;
                break;
            }
            left -= batch;
            if (batch == 0) break;
        }
        const uint16_t rest = static_cast<uint16_t>(batch - offset);
        const uint16_t n = rest < sector_size ? rest : sector_size;
        uint8_t* const sector = g_sector_buffer + offset;
        // The sectors from here on are checked up to kSectorsAtOnce at a
        // time, never beyond the batch nor beyond the stored bytes in hand
        // (a sector not judged stays out of the parity).  Only the batch's
        // last sector can be short: it is zero-filled up to `at`, which
        // stays within `room`, a whole number of sectors.
        if (checked == ahead) {
            checked = 0;
            ahead = static_cast<uint16_t>((rest + sector_size - 1) / sector_size);
            if (ahead > kSectorsAtOnce) ahead = kSectorsAtOnce;
            if (ahead > stored.end - stored.cursor) ahead = static_cast<uint16_t>(stored.end - stored.cursor);
            const uint16_t at = static_cast<uint16_t>(offset + ahead * sector_size);
            for (uint16_t i = batch; i < at; ++i) g_sector_buffer[i] = 0;
            // Every sector goes into its area's parity in the pass that
            // checks it; a bad one is taken out again.
            far_xor_check_sectors(parity, sector_size, area_count, area, sector, ahead, checks);
        }
        const uint8_t s = far_get8(far_add(g_run.work_area, stored.cursor));
        check_sum = check_byte_checksum_step(check_sum, s);
        if (checks[checked++] != s) {
            far_xor_check(far_add(parity, static_cast<uint16_t>(area * sector_size)), sector, sector_size);
            ++bad_count;
            print_string(msg::wrong_sector);
            print_decimal(area);
            new_line();
            if (g_bad_sectors[area] == kNoBadSector) {
                g_bad_sectors[area] = sector_position;
            } else {
                print_string(msg::too_many_wrong);
                note_outcome(Outcome::damaged);  // beyond repair
                g_bad_sectors[area] = kManyBadSectors;
            }
        }
        offset = static_cast<uint16_t>(offset + n);
        sector_position += n;
        if (++area == area_count) area = 0;
        if (++stored.cursor == stored.end) stored.refill();
    }

    // A record that fails its own check has parity that cannot be trusted:
    // what it found is reported (the wrong sectors, its own damage), but
    // sectors rebuilt from it are not offered for writing, since they could
    // overwrite good ones.
    const bool record_damaged = (check_sum ^ parity_sum) != g_trailer.check_value;
    if (verdict) {
        if (record_damaged) {
            note_outcome(Outcome::damaged);
            print_string(msg::drr_damaged);
            const Key key = read_answer(Question::damaged_record);
            if (is_key(key, 'Q') || key.scan == kEscapeScan) end_run(Outcome::stopped);
            if (is_key(key, 'U')) verdict = false;
            if (verdict) new_line();
        }
    }
    if (verdict && bad_count == 0) {
        print_string(msg::drr_ok);
    } else if (verdict && !record_damaged) {
        print_string(msg::bad_sectors);
        const Key key = read_answer(Question::repair);
        if (key.scan == kEscapeScan) end_run(Outcome::stopped);
        if (!is_key(key, 'Y')) {
            note_outcome(Outcome::damaged);
        } else if (!repair(&sectors, parity, sector_size, area_count)) {
            free_memory(parity);
            return true;
        }
    }
    close_file(sectors);
    new_line();
    free_memory(parity);
    return true;
}
