// The reader every archive stream passes through, and the stored-data pump.
#pragma once

#include <stdint.h>

#include "decoder/unpack.h"

// Bytes archive_read has delivered since a caller last set it to 0; only its
// value modulo 4 matters.  Set to 0 right before a stream's first read.
extern uint16_t g_scramble_position;

// ReadCallback: reads from the archive handle and removes the scrambling.
// The result is signed, so `capacity` stays at most 32767 here (the decoder
// asks for 16384); the buffer has 3 bytes of room behind `capacity`.
int16_t archive_read(FarPtr buffer, uint16_t capacity);

// Moves stored file data from the archive handle (at the first byte of the
// file-data stream) to `write` in chunks of up to 57344 bytes of the work
// area, until the end of the file or a nonzero result.
void stored_pump(WriteCallback write);
