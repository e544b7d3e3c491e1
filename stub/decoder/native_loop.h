// A platform's own symbol loop, where it has one: the DOS build decodes the
// symbols of a block with 386 code of its own (stub/platform/dos/
// dos_symbol_loop.cpp) instead of the plain loop of unpack_loop.cpp, and
// requires the work area at offset 0 of its data segment.  The host build
// has none and never calls it.
#pragma once

#include <stdint.h>

#include "decoder/bit_input.h"

namespace native_loop {

enum class End : uint8_t {
    test,          // at a flush test that finds P at or above the threshold or the input overrun
    end_of_block,  // the end-of-block mark was read
};

// Decodes symbols exactly as the plain loop does, with the same top-ups of
// the bit reader and the same flush tests, until a test that the frame must
// handle or the end-of-block mark.  On entry `run` symbols come before the
// next test and a test is followed by 16; at a returned test `next_run` is
// the run that the plain loop would begin there (1 behind a match, else 16).
End symbols(uint8_t* work_area, BitReader& reader, uint16_t& out, uint16_t run, uint16_t& next_run);

}  // namespace native_loop
