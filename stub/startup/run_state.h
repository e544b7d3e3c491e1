// State the startup establishes and the whole run shares.
#pragma once

#include <stdint.h>

#include "extract/directory_walker.h"
#include "platform/platform.h"
#include "startup/archive_format.h"
#include "startup/run_outcome.h"

constexpr uint16_t kOwnPathBytes = 128;
constexpr uint16_t kKeptParagraphs = 2029;      // PSP, code, data and stack
constexpr uint16_t kWorkAreaParagraphs = 4096;  // the decoder's 64 KB

struct RunState {
    char own_path[kOwnPathBytes];
    FileHandle archive;
    uint32_t archive_start;
    ArchiveHeader header;
    FarPtr work_area;
    Outcome outcome;      // the worst so far
    bool directory_made;  // this run created "$DIR$KI$.TM~"
    bool directory_open;  // g_directory_file is open
    bool ending;          // end_run is under way
};

extern RunState g_run;

// Startup steps, exposed for tests.
// Start of the program's path behind the environment strings.
FarPtr find_own_path(FarPtr environment);
// Reads the executable header of the archive handle (at position 0), seeks
// to the archive start and returns it.
bool find_archive_start(FileHandle archive, uint32_t* start);
void claim_memory();

// Runs the whole stub; never returns.
[[noreturn]] void stub_main();

// The trailer walk and the extraction run.
void walk_trailers();
[[noreturn]] void extract_archive();

// The directory file "$DIR$KI$.TM~": the unpacked directory, and during the
// trailer walk each decoded comment body.  open_directory_file creates it
// (or opens it read-only) as g_directory_file; close_directory_file closes
// it; end_run removes it.  directory_write is the WriteCallback that
// appends to it; a failed or short write ends the run.
extern FileHandle g_directory_file;
bool open_directory_file(bool create);
void close_directory_file();
uint16_t directory_write(FarPtr buffer, uint16_t count);
// "Write error!", then the end of the run (exit code 3): a temporary file
// cannot be created or written.
[[noreturn]] void temporary_file_failed();
// The blanked progress line, `result` and the count line, then the end of
// the run.
[[noreturn]] void finish_extraction(const char* result);

// The trailer walk's 4096-byte copy buffer: comment display, the palette,
// the picture's zero fill and the recovery check's sector buffer, never two
// of them at once.  It lies in the directory walker's record buffer, which
// is first filled after the last trailer, so it costs no memory of its own.
// The extraction run's copies go through the work area (kPrefixCopy).
constexpr uint16_t kCopyBufferBytes = 4096;
constexpr uint8_t* g_copy_buffer = g_directory_buffer;
static_assert(kCopyBufferBytes <= sizeof g_directory_buffer, "the copy buffer fits in the record buffer");
