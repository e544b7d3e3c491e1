// The host's builder of the pre-code table: a header half's code lengths are
// read through the lookup alone whenever every pre-code code has at most 8
// bits, which is nearly always, so that is all it builds then.
#pragma once

#include <stdint.h>

#if !defined(NAX_DOS)
// Builds the table at kPrecodeTable from the lengths at kPrecodeLengths and
// returns what build_table returns for them.  When no code is longer than 8
// bits only the lookup is written (each entry as build_table writes it) and
// the node array is left as it was: decode_symbol never reaches it then.
// Longer codes are handed to build_table.
uint16_t build_precode_table(uint8_t* work_area);
#endif
