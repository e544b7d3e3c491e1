// Block header: the two Huffman codes a block's symbols use, each sent as
// code lengths that are themselves coded with a 19-symbol pre-code.
#pragma once

#include <stdint.h>

// Reads one half of a block header: its pre-code, then the code lengths of
// `symbols` symbols, and builds the table at base `table` from them.  Takes
// the accumulator from its home in the work area and leaves it there,
// positioned behind the half.  Returns 0 when both the pre-code and the
// target table are built, 1 when either set is rejected (the code lengths are
// not read when the pre-code is).
uint16_t read_code_lengths(uint8_t* work_area, uint16_t symbols, uint16_t table);

// The same half read for the host's fast loop, which builds tables of its
// own: the pre-code is checked and built as above, the code lengths are left
// at kCodeLengths unchecked and no table is built from them.  Returns 1 when
// the pre-code is rejected, else 0.  Not in the DOS build.
uint16_t read_code_lengths_unchecked(uint8_t* work_area, uint16_t symbols);
