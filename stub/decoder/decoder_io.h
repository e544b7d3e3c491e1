// How the platform-neutral decoder reaches its callbacks.
//
// decode_stream() works on a near pointer to the work area (offset 0 of the
// work-area segment on DOS, where it runs with DS = SS = that segment).  The
// platform's unpack() stores the callbacks, calls decode_stream() and gives
// these two functions, which hand a work-area offset to the callbacks.
#pragma once

#include <stdint.h>

int16_t decoder_read(uint8_t* work_area, uint16_t buffer_offset, uint16_t capacity);
uint16_t decoder_write(uint8_t* work_area, uint16_t buffer_offset, uint16_t count);

// Decodes one stream; the result word of unpack().
uint16_t decode_stream(uint8_t* work_area);
// The same with the plain symbol loop alone, where decode_stream() also has
// a fast one (the host build).  Both give the same callback sequence.
uint16_t decode_stream_plain(uint8_t* work_area);
