// Runs that leave the user's folders alone: `nax run --stdout` sends each
// extracted file's bytes to standard output, `nax test` drops them.
//
// In such a run the drive holds nothing but what the run itself makes:
//   - the run's own work files (the directory file and the prefix store)
//     live in anonymous memory files, found again by their names;
//   - every other file the stub creates is an output: its bytes go to
//     standard output or nowhere, and its time and attributes are dropped;
//   - the running file opens for reading as usual, never for writing;
//   - any other name names nothing, and no folder is made or entered.
// What the run wrote is kept per output, for nax test's report.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "platform/platform.h"

enum class HostSink : uint8_t { disk, to_stdout, discard };

// Sets the run's sink; `own_path` is the running file as the stub names it.
void host_sink_init(HostSink sink, const char* own_path);
bool host_sink_active();

// The file operations of such a run (posix_files.cpp hands them over).
bool sink_open(const char* path, Access access, FileHandle* handle);
bool sink_create(const char* path, FileHandle* handle);
void sink_close(FileHandle handle);
bool sink_write(FileHandle handle, FarPtr buffer, uint16_t count, uint16_t* done);
void sink_delete(const char* path);
// True for a handle whose time and attributes go nowhere.
bool sink_output(FileHandle handle);

// One output of the run, in the order the stub created them.
struct SinkEntry {
    std::string path;  // the DOS path the stub created it by
    uint64_t bytes = 0;
    bool closed = false;     // the stub completed it
    bool crc_error = false;  // the stub's check of it failed
    bool removed = false;    // the stub deleted it again (left incomplete)
};
const std::vector<SinkEntry>& sink_entries();

// The stub's messages as they are printed, so that a check's verdict is
// kept with the output it concerns.
void sink_note_message(const char* text);

// The recovery record's verdict as the stub printed it.
enum class SinkRecovery : uint8_t { none, intact, bad_sectors, record_damaged, unusable };
SinkRecovery sink_recovery();
