// The stream splitter: cuts the decoded file-data stream into the files the
// walker describes, and carries the shared prefixes between files through
// the prefix store "$REP$TMP.TM~".
#pragma once

#include <stdint.h>

#include "platform/platform.h"

// Stream offset of the first byte of the buffer the next call receives.
extern uint32_t g_buffer_offset;
// File records found by the counting pass.
extern uint16_t g_file_total;
// Some file record has a shared prefix: the prefix store is kept.
extern bool g_prefix_store_used;
// The prefix store's handle, open while g_prefix_store_open is set: from
// its creation, without which the run does not begin when it is used,
// until end_run removes it.
extern FileHandle g_prefix_store;
extern bool g_prefix_store_open;
// Set by the first call of file_write in a run.
extern bool g_stream_started;
// Set when file_write has seen the last file the counting pass found
// through: a stream that ends before then has left a file short, and a
// walk that ends before then has left files unwritten.
extern bool g_files_done;
// Set once a written file has failed its CRC check or lacks part of its
// shared prefix.
extern bool g_file_damaged;

// WriteCallback for the file-data stream: `count` bytes that follow those
// of the previous call (0 only for the closing call after a stream that
// held no bytes).  Returns 1 once the last file is complete or the
// directory holds no further file record, else 0.  A failed or short write
// to the output file or the prefix store ends the run with "Write error!".
uint16_t file_write(FarPtr buffer, uint16_t count);
// Copies `count` bytes from the source's position to the output file
// through the work area's 4096-byte prefix-copy buffer (g_run.work_area
// must be allocated).  A source that gives fewer bytes prints
// "<REP:Read-error!>", marks the file damaged and gives false; a failed
// write ends the run.
bool copy_prefix(FileHandle source, uint32_t count);

// Writes `count` bytes to the output file and carries the file's CRC over
// them; false when they were not all written.
bool write_output(FarPtr data, uint16_t count);
