// Temporary files that a signal ending nax (the run's signals, kRunSignals
// of host_break.h) must not leave behind: the outputs of `nax pack` and
// `nax stream` as they are written.
#pragma once

namespace nax {

// Makes a file as mkstemp(pattern) does and notes it as one to remove
// should one of those signals end nax; the file descriptor, or -1 with
// errno set.  `pattern` must stay valid until the file is forgotten.
// The first call puts a handler in place of each signal's default action
// (an ignored signal stays ignored); it removes every file noted and ends
// nax by the default action, so that the exit status tells the signal.
// The signals are held off in the calling thread while the file is made
// and noted: none comes in between.
int make_pending_file(char* pattern);

// Forgets the file made from `pattern`, once it has been removed or
// renamed into place.
void forget_pending_file(const char* pattern);

}  // namespace nax
