// The one end of every run: the worst outcome recorded gives the exit code.
#include "platform/platform.h"
#include "startup/run_state.h"

void note_outcome(Outcome outcome) {
    if (outcome > g_run.outcome) g_run.outcome = outcome;
}

void end_run(Outcome outcome) {
    note_outcome(outcome);
    if (g_run.archive_open) close_file(g_run.archive);
    exit_program(static_cast<uint8_t>(g_run.outcome));
}
