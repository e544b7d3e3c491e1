// The one end of every run: what the run has open is closed, what it made
// and did not finish is removed, and the worst outcome recorded gives the
// exit code.
#include "extract/directory_walker.h"
#include "extract/output_file.h"
#include "extract/stream_splitter.h"
#include "platform/platform.h"
#include "startup/run_state.h"

static_assert(kStopExitCode == static_cast<uint8_t>(Outcome::stopped), "a break ends as a stop by the user");

namespace {

// Each flag is cleared before its handle is closed, so that an end that
// begins while another is under way closes nothing twice.  The archive
// handle is left to the program's end, which closes every handle.
[[noreturn]] void finish(uint8_t exit_code) {
    g_run.ending = true;
    CurrentFile& file = g_current_file;
    if (file.output_state == OutputState::open) {
        file.output_state = OutputState::closed;
        close_file(g_output_file);
        // A file cut short by a failed write or a stop is removed; one cut
        // short by damage keeps what was decoded.
        if (g_run.outcome >= Outcome::write_failed) delete_file(file.path);
    }
    if (g_prefix_store_open) {
        g_prefix_store_open = false;
        close_file(g_prefix_store);
        delete_file(kPrefixStoreName);
    }
    if (g_run.directory_open) close_directory_file();
    if (g_run.directory_made) delete_file(kDirectoryFileName);
    exit_program(exit_code);
}

}  // namespace

void note_outcome(Outcome outcome) {
    if (outcome > g_run.outcome) g_run.outcome = outcome;
}

void end_run(Outcome outcome) {
    note_outcome(outcome);
    finish(static_cast<uint8_t>(g_run.outcome));
}

void stop_requested(uint8_t exit_code) {
    if (g_run.ending) return;
    note_outcome(Outcome::stopped);
    finish(exit_code);
}
