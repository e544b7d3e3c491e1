// Decoding ahead of the run's write callback on a second thread (the host's
// unpack(), decode_ahead.cpp).
#pragma once

// Whether unpack() decodes ahead (`nax run`, `nax test`) or calls its
// callbacks in the decoder's own flow (the default: tests that script the
// callbacks see the order they interleave in).
void decode_ahead_enable(bool enabled);

// Stops the decoding thread of an unpack() under way and waits for it, so
// that the process ends with one thread: called when the run ends from
// inside a write callback.  Nothing happens when none runs.
void decode_ahead_stop();

// Stops and drops the file-data stream's early decoding (expect_unpack),
// if any: the file is about to change.  The unpack() of that stream then
// decodes it afresh.
void decode_ahead_forget();
