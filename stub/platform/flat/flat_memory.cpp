#include "platform/flat/flat_memory.h"

#include <stdlib.h>
#include <string.h>
#if NAX_FAST_CRC
#include <libdeflate.h>
#endif

#include "platform/platform.h"

namespace {

uint32_t g_free_paragraphs = 0;

// Sixteen bytes, which the compiler keeps in one vector register.
typedef uint8_t Chunk __attribute__((vector_size(16)));

inline Chunk load_chunk(const uint8_t* p) {
    Chunk c;
    memcpy(&c, p, sizeof c);
    return c;
}
inline void store_chunk(uint8_t* p, Chunk c) { memcpy(p, &c, sizeof c); }

}  // namespace

void flat_memory_init(uint32_t free_paragraphs) { g_free_paragraphs = free_paragraphs; }

// ---- far memory ------------------------------------------------------------

FarPtr far_add(FarPtr p, uint16_t bytes) { return FarPtr{p.address + bytes}; }
FarPtr far_from_near(void* p) { return FarPtr{static_cast<uint8_t*>(p)}; }
uint8_t far_get8(FarPtr p) { return *p.address; }
uint16_t far_get16(FarPtr p) { return static_cast<uint16_t>(p.address[0] | p.address[1] << 8); }
uint32_t far_get32(FarPtr p) {
    return p.address[0] | p.address[1] << 8 | p.address[2] << 16 | static_cast<uint32_t>(p.address[3]) << 24;
}
void far_copy_out(void* destination, FarPtr source, uint16_t count) { memcpy(destination, source.address, count); }
void far_copy_in(FarPtr destination, const void* source, uint16_t count) { memcpy(destination.address, source, count); }
// Sixteen bytes at a time, then the last 0 to 15 one by one.
void far_xor_in(FarPtr destination, const void* source, uint16_t count) {
    const uint8_t* from = static_cast<const uint8_t*>(source);
    uint8_t* to = destination.address;
    size_t i = 0;
    for (; count - i >= sizeof(Chunk); i += sizeof(Chunk)) store_chunk(to + i, load_chunk(to + i) ^ load_chunk(from + i));
    for (; i < count; ++i) to[i] ^= from[i];
}

// Sixteen bytes at a time (the key four times), then the last 0 to 15 one by
// one.
void far_xor_key(FarPtr buffer, uint16_t count, uint32_t rotated_key) {
    uint8_t* const bytes = buffer.address;
    Chunk key;
    for (size_t k = 0; k < sizeof key; k += 4) memcpy(reinterpret_cast<uint8_t*>(&key) + k, &rotated_key, 4);
    size_t i = 0;
    for (; count - i >= sizeof(Chunk); i += sizeof(Chunk)) store_chunk(bytes + i, load_chunk(bytes + i) ^ key);
    for (; i < count; ++i) bytes[i] ^= static_cast<uint8_t>(rotated_key >> (8 * (i & 3)));
}

void far_crc32_table(FarPtr table) {
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int k = 0; k < 8; ++k) c = c & 1 ? c >> 1 ^ 0xEDB88320 : c >> 1;
        memcpy(table.address + 4 * n, &c, 4);
    }
}
#if NAX_FAST_CRC
// The host build's: libdeflate's crc32 is the same CRC, folded with
// carry-less multiplies (37.7 MB in 32 KB calls: 3.2 ms, against 7.6 ms
// for zlib's); it takes and gives the finished value, the register
// inverted.
uint32_t far_crc32(uint32_t crc, FarPtr data, uint16_t count, FarPtr) {
    return ~libdeflate_crc32(~crc, data.address, count);
}
#else
uint32_t far_crc32(uint32_t crc, FarPtr data, uint16_t count, FarPtr table) {
    for (uint16_t i = 0; i < count; ++i)
        crc = crc >> 8 ^ far_get32(far_add(table, 4 * ((crc ^ data.address[i]) & 0xFF)));
    return crc;
}
#endif

// ---- memory ------------------------------------------------------------------

bool resize_program_memory(uint16_t paragraphs) {
    if (paragraphs > g_free_paragraphs) return false;
    g_free_paragraphs -= paragraphs;
    return true;
}

bool allocate_memory(uint16_t paragraphs, FarPtr* block) {
    if (paragraphs > g_free_paragraphs) return false;
    // The block's size stands in a header paragraph in front of it, so that
    // freeing gives its paragraphs back as DOS does; 16 bytes of slack
    // behind it, as word-wise callers may touch up to 3 bytes past the end.
    uint8_t* memory = static_cast<uint8_t*>(calloc(static_cast<size_t>(paragraphs) * 16 + 32, 1));
    if (memory == nullptr) return false;
    memcpy(memory, &paragraphs, sizeof paragraphs);
    g_free_paragraphs -= paragraphs;
    block->address = memory + 16;
    return true;
}

void free_memory(FarPtr block) {
    uint8_t* memory = block.address - 16;
    uint16_t paragraphs = 0;
    memcpy(&paragraphs, memory, sizeof paragraphs);
    g_free_paragraphs += paragraphs;
    free(memory);
}

