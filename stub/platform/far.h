// Far memory: bytes outside the program's own data, such as the decoder's
// work area or the parity buffer of the recovery check.
//
// The core holds far memory only as FarPtr values and reaches it through the
// primitives below; it never sees a segment.  On the host a FarPtr is a plain
// pointer; on DOS it is a segment:offset pair.
#pragma once

#include <stdint.h>

#if defined(NAX_DOS)
struct FarPtr {
    uint16_t offset;
    uint16_t segment;
};
#else
struct FarPtr {
    uint8_t* address;
};
#endif

// The pointer `bytes` further on, in the same block (offsets stay 16-bit).
FarPtr far_add(FarPtr p, uint16_t bytes);
// A far view of a buffer in the program's own data.
FarPtr far_from_near(void* p);

uint8_t far_get8(FarPtr p);
uint16_t far_get16(FarPtr p);
uint32_t far_get32(FarPtr p);
void far_copy_out(void* destination, FarPtr source, uint16_t count);
void far_copy_in(FarPtr destination, const void* source, uint16_t count);
// XORs `count` bytes of near memory into far memory, 32 bits at a time;
// `count` is a multiple of 4.
void far_xor_in(FarPtr destination, const void* source, uint16_t count);
// The same XOR, returning the recovery record's check byte of the `count`
// near bytes (sector_check_byte's value) from the same pass over them.
uint8_t far_xor_check(FarPtr destination, const void* source, uint16_t count);
// far_xor_check for `count` sectors of `size` bytes that stand one behind
// the other at `source`: sector k goes into the slot of area (area + k) mod
// area_count (`size` bytes a slot, from `parity` on) and checks[k] gets its
// check byte.  Their check chains are independent, and the host runs them
// side by side.
void far_xor_check_sectors(FarPtr parity, uint16_t size, uint16_t area_count, uint16_t area, const uint8_t* source,
                           uint16_t count, uint8_t* checks);
// Descrambles `count` far bytes with the 32-bit key `rotated_key`: whole
// 16-byte steps, then words, then the last 1 to 3 bytes with the key masked
// so that only those bytes change (the word spans up to 3 bytes behind the
// data, which must be addressable).
void far_xor_key(FarPtr buffer, uint16_t count, uint32_t rotated_key);
// CRC-32 with the reflected polynomial 0xEDB88320 (zip's, PNG's):
// far_crc32_table fills the 256 32-bit entries (1024 bytes) at `table`;
// far_crc32 carries the register `crc` (as the loop keeps it: the caller
// starts it at all ones and inverts the end result) over `count` far
// bytes, one table step per byte (the host build takes libdeflate's, many
// bytes a step, and leaves the table unused).
void far_crc32_table(FarPtr table);
uint32_t far_crc32(uint32_t crc, FarPtr data, uint16_t count, FarPtr table);
