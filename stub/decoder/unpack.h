// The decompression engine's one entry point.
#pragma once

#include <stdint.h>

#include "platform/far.h"

// Places up to `capacity` bytes at `buffer` and returns their number;
// 0 or less when no input is left.
using ReadCallback = int16_t (*)(FarPtr buffer, uint16_t capacity);
// Takes `count` bytes at `buffer`; returns 0 to go on, anything else to stop.
using WriteCallback = uint16_t (*)(FarPtr buffer, uint16_t count);

constexpr uint16_t kUnpackOk = 0;
constexpr uint16_t kUnpackBadHeader = 2;

// Decodes one whole stream inside the 64 KB `work_area`.  Returns 0 when the
// end-of-stream bit was reached or the WriteCallback asked to stop, 2 when a
// block header was rejected or the input ended before the stream did.
uint16_t unpack(FarPtr work_area, ReadCallback read, WriteCallback write);

// The file-data stream starts at `offset` of the stub's own file: the
// unpack() that later reads it through archive_read, from that offset and
// scramble position 0, may find it decoded already.  The host starts on it
// here, while the run walks its trailers; DOS and the page have one thread
// and do nothing.
#if defined(NAX_DOS)
inline void expect_unpack(uint32_t) {}
#else
void expect_unpack(uint32_t offset);
#endif
