// The directory walker: reads the directory file "$DIR$KI$.TM~" record by
// record through a fixed buffer, creates the directories it names and stops
// at each file record with CurrentFile filled.
#pragma once

#include <stdint.h>

#include "startup/archive_format.h"

constexpr uint16_t kRecordBytes = sizeof(DirectoryRecord);
constexpr uint16_t kDirectoryChunkBytes = 256 * kRecordBytes;  // 7168: a pass's first read
constexpr uint16_t kRefillBytes = 254 * kRecordBytes;          // 7112: behind the moved record
constexpr uint16_t kPathPoolBytes = 8192;
constexpr uint16_t kCurrentPathBytes = 196;  // NUL included

// open: the output file is being written; closed: it is complete.
enum class OutputState : uint8_t { pending, open, skipped, closed };

// The file record walked last, as the splitter and the output opening see it.
struct CurrentFile {
    uint32_t stream_start;   // stream offset of its first byte behind the shared prefix
    uint32_t stream_length;  // size less shared prefix, modulo 2^32
    char path[kCurrentPathBytes];
    OutputState output_state;
    uint32_t prefix_length;      // leading bytes still to copy from the prefix store
    uint32_t capture_remaining;  // stream bytes the prefix store still has to receive
    uint32_t capture_offset;     // prefix store offset of the next captured byte
    uint16_t file_time;
    uint16_t file_date;
};

extern CurrentFile g_current_file;

// Room for 256 records and the zero record behind them.
extern uint8_t g_directory_buffer[kDirectoryChunkBytes + kRecordBytes];
// Paths of the directory records walked in this pass, NUL-terminated, one
// behind the other; pool_end is where the next one goes.
extern char g_path_pool[kPathPoolBytes];
extern uint16_t g_pool_end;
// Stream offset at which the current record's data begin.
extern uint32_t g_running_offset;
// File records walked in this pass.
extern uint16_t g_files_walked;

// Starts a pass: the path pool is emptied, running_offset and files_walked
// go to 0.
void begin_pass();
// Reads `count` bytes of the directory file into the buffer at `place`; the
// current record becomes `place`, and a zero record follows the data read.
// A trailing fragment shorter than a record is dropped.  False when nothing
// was read.
bool read_directory_chunk(uint16_t place, uint16_t count);
// Processes records from the current one on up to and including the next
// file record.  False when the directory holds no further file record.
bool first_record();
// Steps past the current record, then as first_record.
bool next_record();

// True when `path` would leave the extraction directory or cannot be a
// path: a leading backslash, a colon, a '/', or a component that is empty
// or made of dots and blanks alone.
bool path_refused(const char* path);
