// unpack() over flat memory, and its control for the tests that compare its
// two loops.
#pragma once

#include "decoder/unpack.h"

// Whether unpack() may use the fast symbol loop (the default) or only the
// plain one.  Both give the same callback sequence.
void set_unpack_fast_loop(bool allowed);

// unpack() on the calling thread, the callbacks called in the decoder's own
// order; the web build's unpack() and the host's, when it does not decode
// ahead (platform/posix/decode_ahead.cpp).
uint16_t flat_unpack(FarPtr work_area, ReadCallback read, WriteCallback write);
