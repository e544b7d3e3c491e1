// The recovery record's check bytes of many sectors at once, where memory
// is flat (flat_sector_check.cpp): the host's recovery check, and the host
// tools that make and verify records.
#pragma once

#include <stdint.h>

// checks[k] gets sector_check_byte of the k-th of `count` sectors of `size`
// bytes that stand one behind the other at `source`.
void sector_checks(const uint8_t* source, uint16_t size, uint16_t count, uint8_t* checks);
