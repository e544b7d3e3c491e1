// Control of unpack() over flat memory, for the tests that compare its two loops.
#pragma once

// Whether unpack() may use the fast symbol loop (the default) or only the
// plain one.  Both give the same callback sequence.
void set_unpack_fast_loop(bool allowed);
