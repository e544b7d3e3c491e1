// The CRC block and the check of each file against it.
//
// The block is type 6 of the trailer chain:
//
//   body    = lead table
//   lead    = a compressed stream that decodes to no bytes, scrambled from
//             key byte 0 at the body's first byte, like a comment body
//   table   = entry*                          from the lead's end up to the trailer
//   entry   = crc32                           4 bytes, little-endian, not scrambled
//   trailer = block_offset                    the body, from the archive start
//             sector_size                     the lead's length: the table begins there
//             area_count, check_value = 0
//             block_type = 6
//
// Entry n is the CRC-32 of the whole contents of file record n (counting
// file records only, from 0, in directory order), its shared prefix
// included.  A record beyond the table fails its check; entries beyond the
// last record are not read.
//
// The lead is for stubs that do not know type 6: they decode every body of
// an unknown type as a comment, which here gives nothing, print "Unknown
// comment type!" and walk on to the blocks in front.
//
// The table is read one entry per file through the archive handle while
// the file data are decoded (no further handle: DOS may have few), with
// read_file_at, which leaves the handle's position as it was.
#include "extract/file_check.h"

#include "decoder/work_area.h"
#include "startup/run_state.h"
#include "trailer/trailer.h"

FileChecks g_file_checks;
uint32_t g_file_crc;

namespace {

static_assert(kCrcTableBytes == work_area::kCrcTableSize, "the CRC table fills its work-area region");

FarPtr crc_table() { return far_add(g_run.work_area, work_area::kCrcTable); }

}  // namespace

void note_file_checks(uint32_t block_start, uint32_t trailer_position) {
    const uint32_t lead = g_trailer.sector_size;
    // block_start <= trailer_position: the walk has checked that.
    if (lead > trailer_position - block_start) return;
    g_file_checks.table_position = block_start + lead;
    g_file_checks.table_end = trailer_position;
}

// Built whether or not there is anything to check: about 20,000
// instructions, fewer bytes of code than the test.
void begin_file_checks() { far_crc32_table(crc_table()); }

void add_to_file_crc(FarPtr data, uint16_t count) {
    if (g_file_checks.table_end != 0) g_file_crc = far_crc32(g_file_crc, data, count, crc_table());
}

bool file_crc_matches(uint16_t index) {
    if (g_file_checks.table_end == 0) return true;
    // An entry that lies beyond the table or cannot be read fails the check.
    const uint32_t at = g_file_checks.table_position + uint32_t{index} * 4;
    return at < g_file_checks.table_end - 3 && read_file_at(g_run.archive, at, far_from_near(&g_file_checks.stored), 4) &&
           g_file_checks.stored == ~g_file_crc;
}
