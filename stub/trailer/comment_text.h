// Text comments on their way to DOS output, where ANSI.SYS (and DOSBox's
// console) act on escape sequences.  Keyboard reassignments are dropped;
// everything else passes as it came.
#pragma once

#include <stdint.h>

// Forgets a sequence left open by the text before: called at the start of
// each text comment, so that a comment's unfinished sequence is dropped
// and never runs into the stub's own messages.
void begin_comment_text();
// One byte of a text comment, printed through print_char unless it belongs
// to a keyboard reassignment (ESC [ ... p).
void print_comment_char(uint8_t c);
