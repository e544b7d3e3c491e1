// The CRC-32 of every file, checked as the file is written.
#pragma once

#include <stdint.h>

#include "platform/far.h"

// CRC-32 as in zip and PNG (far_crc32 in platform/far.h): the register
// starts at all ones and is inverted at the end.
constexpr uint32_t kCrcStart = 0xFFFFFFFF;
constexpr uint16_t kCrcTableBytes = 256 * 4;

// The CRC block the trailer walk found: the file positions where its table
// of entries begins and ends.  table_end 0: no block, nothing is checked.
struct FileChecks {
    uint32_t table_position;
    uint32_t table_end;
    uint32_t stored;  // the entry read last (a global: a near one is cheap to pass far)
};
extern FileChecks g_file_checks;

// The trailer walk's part: takes the CRC block whose body starts at file
// position `block_start` and whose trailer stands at `trailer_position`,
// with the trailer in g_trailer.  A block whose table does not lie inside
// its body is ignored.
void note_file_checks(uint32_t block_start, uint32_t trailer_position);

// Builds the CRC table in the work area; called once before the file data
// are decoded.
void begin_file_checks();

// The running CRC of the file being written, started as it is opened.
extern uint32_t g_file_crc;
// Carries g_file_crc over bytes written to the current file.
void add_to_file_crc(FarPtr data, uint16_t count);

// At the end of the file with record number `index` (0 for the first file
// record): true when its CRC matches the stored one, or when the archive
// has no CRC block.  A file whose entry lies beyond the table fails.  Reads
// the entry through the archive handle, which stays where it was.
bool file_crc_matches(uint16_t index);
