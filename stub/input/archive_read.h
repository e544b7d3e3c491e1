// The reader every archive stream passes through, and the stored-data pump.
#pragma once

#include <stdint.h>

#include "decoder/unpack.h"
#include "platform/far.h"
#include "startup/stub_settings.h"

// Bytes archive_read has delivered since a caller last set it to 0; only its
// value modulo 4 matters.  Set to 0 right before a stream's first read.
extern uint16_t g_scramble_position;

// Removes the scrambling from `count` bytes read at stream position
// `position`, and moves the position on past them.
inline void descramble(FarPtr buffer, uint16_t count, uint16_t& position) {
    uint32_t key;
    __builtin_memcpy(&key, stub_settings().key, sizeof key);
    // The key rotated to the scramble position: byte p of the stream takes
    // key byte p mod 4 (little-endian, so byte 0 is the low byte).
    const unsigned shift = (position & 3) * 8;
    const uint32_t rotated_key = shift == 0 ? key : key >> shift | key << (32 - shift);
    if (rotated_key == 0) return;  // an unscrambled build
    position = static_cast<uint16_t>(position + count);
    far_xor_key(buffer, count, rotated_key);
}

// ReadCallback: reads from the archive handle and removes the scrambling.
// The result is signed, so `capacity` stays at most 32767 here (the decoder
// asks for 16384); the buffer has 3 bytes of room behind `capacity`.
int16_t archive_read(FarPtr buffer, uint16_t capacity);

// Moves stored file data from the archive handle (at the first byte of the
// file-data stream) to `write` in chunks of up to 57344 bytes of the work
// area, until the end of the file or a nonzero result.
void stored_pump(WriteCallback write);
