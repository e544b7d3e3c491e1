// Signals and the terminal mode on the host: SIGINT, SIGTERM, SIGHUP,
// SIGQUIT and SIGPIPE end the run as Ctrl-C does on DOS, with the terminal
// as it was before.
#pragma once

#include <signal.h>

// The signals that end the run (and that end nax pack and nax stream,
// pending_files.h).  SIGPIPE is among them: the reader of the
// transcript or of the files' bytes has gone, and the run would otherwise
// end where it stands, its temporary files and its last file left behind.
// So is SIGQUIT (Ctrl-\), which would also leave the terminal raw at a
// question.
constexpr int kRunSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE};

// Sets the terminal of standard input to raw mode for one key (no echo, no
// line editing; Ctrl-C still a signal), remembering the mode it had.
void host_terminal_raw();
// Puts the remembered mode back.
void host_terminal_restore();

// A signal that has come ends the run here (stop_requested with 128 + its
// number).  Called by the platform operations, so that the clean-up runs
// in the program's own flow, as DOS calls INT 23h at an INT 21h call.
void host_check_break();
// Whether a signal has come that has not yet ended the run, and whether
// one has ended it.
bool host_break_pending();
bool host_break_taken();
