// How the run ends.  Every end of the run goes through end_run, which takes
// the exit code from the worst outcome recorded, so that a batch file or a
// script can tell success from failure the same way on every platform:
//
//   0  "OK."; every file was extracted or declined at the prompt
//   1  "OK.", but some entry was not written for another reason (a refused
//      path, "Cannot create file")
//   2  the archive could not be read or is damaged
//   3  a write failed
//   4  the user stopped the run
//   8  not enough memory
//
// A host signal ends the run with 128 + the signal's number instead.
#pragma once

#include <stdint.h>

// The outcomes in rising order of severity; each value is its exit code.
enum class Outcome : uint8_t {
    ok = 0,
    entry_not_written = 1,
    damaged = 2,
    write_failed = 3,
    stopped = 4,
    no_memory = 8,
};

// Records `outcome` unless a worse one is recorded already.
void note_outcome(Outcome outcome);

// Records `outcome` and ends the program with the exit code of the worst
// outcome recorded, after closing what the run has open and removing its
// temporary files and, after a failed write or a stop, the file it was
// writing.
[[noreturn]] void end_run(Outcome outcome);
