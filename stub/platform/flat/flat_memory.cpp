#include "platform/flat/flat_memory.h"

#include <stdlib.h>
#include <string.h>
#if NAX_FAST_CRC
#include <libdeflate.h>
#endif
#if defined(__x86_64__)
#include <emmintrin.h>
#endif

#include "platform/platform.h"

namespace {

uint32_t g_free_paragraphs = 0;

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
// Eight bytes at a time, then the last 0 to 7 one by one.
void far_xor_in(FarPtr destination, const void* source, uint16_t count) {
    const uint8_t* from = static_cast<const uint8_t*>(source);
    uint16_t i = 0;
    for (; count - i >= 8; i = static_cast<uint16_t>(i + 8)) {
        uint64_t to, with;
        memcpy(&to, destination.address + i, 8);
        memcpy(&with, from + i, 8);
        to ^= with;
        memcpy(destination.address + i, &to, 8);
    }
    for (; i < count; ++i) destination.address[i] ^= from[i];
}

// The check value is one serial chain through a sector's bytes.  Its step
// (XOR the byte into the low half, rotate left by 3, add the high half to
// the low one) is three x86 instructions on a 16-bit register and its
// halves, a third of what the compiler makes of the portable form; four
// sectors' chains (the four registers that have halves) run side by side.
// Measured on 12 MB of 512-byte sectors: 27 ms portable, 13 ms one chain,
// 6.5 ms four.  Groups of 32 sectors, which the host's recovery check
// hands over up to 64 at a time, go through SSE2 registers of eight 16-bit
// lanes instead, four registers side by side: 2.3 ms, the parity XOR
// included.  The XOR into the parity is a pass of its own.
namespace {

constexpr uint16_t kCheckStart = 0x5A37;

uint8_t check_finish(uint32_t v) { return static_cast<uint8_t>(v ^ v >> 8); }

#if defined(__x86_64__)
uint8_t check_one(const uint8_t* from, uint16_t size) {
    uint32_t v = kCheckStart;
    const uint8_t* const end = from + size;
    asm("1:\n\t"
        "xorb (%[from]), %%al\n\t"
        "rolw $3, %%ax\n\t"
        "addb %%ah, %%al\n\t"
        "incq %[from]\n\t"
        "cmpq %[end], %[from]\n\t"
        "jne 1b"
        : "+a"(v), [from] "+r"(from)
        : [end] "r"(end)
        : "cc", "memory");
    return check_finish(v);
}

// Sectors k = 0..3 at from + k * size.
void check_four(const uint8_t* from, uint16_t size, uint8_t* checks) {
    uint32_t a = kCheckStart, b = kCheckStart, c = kCheckStart, d = kCheckStart;
    const uint8_t* const end = from + size;
    const uint8_t* third = from + 2 * size;
    const uint64_t step = size;
    asm("1:\n\t"
        "xorb (%[from]), %%al\n\t"
        "xorb (%[from],%[step]), %%bl\n\t"
        "xorb (%[third]), %%cl\n\t"
        "xorb (%[third],%[step]), %%dl\n\t"
        "rolw $3, %%ax\n\t"
        "rolw $3, %%bx\n\t"
        "rolw $3, %%cx\n\t"
        "rolw $3, %%dx\n\t"
        "addb %%ah, %%al\n\t"
        "addb %%bh, %%bl\n\t"
        "addb %%ch, %%cl\n\t"
        "addb %%dh, %%dl\n\t"
        "incq %[from]\n\t"
        "incq %[third]\n\t"
        "cmpq %[end], %[from]\n\t"
        "jne 1b"
        : "+a"(a), "+b"(b), "+c"(c), "+d"(d), [from] "+r"(from), [third] "+r"(third)
        : [end] "r"(end), [step] "r"(step)
        : "cc", "memory");
    checks[0] = check_finish(a);
    checks[1] = check_finish(b);
    checks[2] = check_finish(c);
    checks[3] = check_finish(d);
}

// One step of the chain, for the bytes after the last whole eight.
uint16_t check_step(uint16_t v, uint8_t byte) {
    v = static_cast<uint16_t>(v ^ byte);
    v = static_cast<uint16_t>(v << 3 | v >> 13);
    return static_cast<uint16_t>((v & 0xFF00) | ((v + (v >> 8)) & 0xFF));
}

// Eight sectors' chains in the eight 16-bit lanes of an SSE2 register, lane
// k for sector k, and `Groups` such registers side by side for as many
// groups of eight sectors, since one register's chain alone waits on
// itself.  Each round loads eight bytes of every sector and turns each
// group's 8 x 8 block around, so that each step takes one byte of every
// sector of a group; adding the lanes shifted right by 8 bytewise adds the
// high half to the low one and leaves the high half as it is.
template <int Groups>
void check_groups(const uint8_t* from, uint16_t size, uint8_t* checks) {
    __m128i v[Groups];
    for (int g = 0; g < Groups; ++g) v[g] = _mm_set1_epi16(static_cast<short>(kCheckStart));
    const __m128i zero = _mm_setzero_si128();
    const auto step = [](__m128i& chain, __m128i bytes) {
        chain = _mm_xor_si128(chain, bytes);
        chain = _mm_or_si128(_mm_slli_epi16(chain, 3), _mm_srli_epi16(chain, 13));
        chain = _mm_add_epi8(chain, _mm_srli_epi16(chain, 8));
    };
    uint16_t i = 0;
    for (; size - i >= 8; i = static_cast<uint16_t>(i + 8)) {
        // pairs[g][p]: bytes 2p and 2p + 1 of group g's eight sectors.
        __m128i pairs[Groups][4];
        for (int g = 0; g < Groups; ++g) {
            const uint8_t* at = from + 8 * g * size + i;
            __m128i r[8];
            for (int k = 0; k < 8; ++k) r[k] = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(at + k * size));
            const __m128i a0 = _mm_unpacklo_epi8(r[0], r[1]);
            const __m128i a1 = _mm_unpacklo_epi8(r[2], r[3]);
            const __m128i a2 = _mm_unpacklo_epi8(r[4], r[5]);
            const __m128i a3 = _mm_unpacklo_epi8(r[6], r[7]);
            const __m128i b0 = _mm_unpacklo_epi16(a0, a1);  // bytes 0-3, sectors 0-3
            const __m128i b1 = _mm_unpackhi_epi16(a0, a1);  // bytes 4-7, sectors 0-3
            const __m128i b2 = _mm_unpacklo_epi16(a2, a3);  // bytes 0-3, sectors 4-7
            const __m128i b3 = _mm_unpackhi_epi16(a2, a3);  // bytes 4-7, sectors 4-7
            pairs[g][0] = _mm_unpacklo_epi32(b0, b2);
            pairs[g][1] = _mm_unpackhi_epi32(b0, b2);
            pairs[g][2] = _mm_unpacklo_epi32(b1, b3);
            pairs[g][3] = _mm_unpackhi_epi32(b1, b3);
        }
        for (int p = 0; p < 4; ++p) {
            for (int g = 0; g < Groups; ++g) step(v[g], _mm_unpacklo_epi8(pairs[g][p], zero));
            for (int g = 0; g < Groups; ++g) step(v[g], _mm_unpackhi_epi8(pairs[g][p], zero));
        }
    }
    for (int g = 0; g < Groups; ++g) {
        uint16_t lanes[8];
        _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes), v[g]);
        for (int k = 0; k < 8; ++k) {
            const uint8_t* sector = from + (8 * g + k) * size;
            for (uint16_t j = i; j < size; ++j) lanes[k] = check_step(lanes[k], sector[j]);
            checks[8 * g + k] = check_finish(lanes[k]);
        }
    }
}
#else
uint8_t check_one(const uint8_t* from, uint16_t size) {
    uint16_t v = kCheckStart;
    for (uint16_t i = 0; i < size; ++i) {
        v = static_cast<uint16_t>(v ^ from[i]);
        v = static_cast<uint16_t>(v << 3 | v >> 13);
        v = static_cast<uint16_t>((v & 0xFF00) | ((v + (v >> 8)) & 0xFF));
    }
    return check_finish(v);
}

void check_four(const uint8_t* from, uint16_t size, uint8_t* checks) {
    for (int k = 0; k < 4; ++k) checks[k] = check_one(from + k * size, size);
}
#endif

}  // namespace

uint8_t far_xor_check(FarPtr destination, const void* source, uint16_t count) {
    far_xor_in(destination, source, count);
    return count == 0 ? check_finish(kCheckStart) : check_one(static_cast<const uint8_t*>(source), count);
}

void far_xor_check_sectors(FarPtr parity, uint16_t size, uint16_t area_count, uint16_t area, const uint8_t* source,
                           uint16_t count, uint8_t* checks) {
    for (uint16_t k = 0; k < count; ++k) {
        far_xor_in(far_add(parity, static_cast<uint16_t>(area * size)), source + k * size, size);
        if (++area == area_count) area = 0;
    }
    uint16_t k = 0;
#if defined(__x86_64__)
    for (; count - k >= 32; k = static_cast<uint16_t>(k + 32)) check_groups<4>(source + k * size, size, checks + k);
    for (; count - k >= 16; k = static_cast<uint16_t>(k + 16)) check_groups<2>(source + k * size, size, checks + k);
#endif
    for (; count - k >= 4; k = static_cast<uint16_t>(k + 4)) check_four(source + k * size, size, checks + k);
    for (; k < count; ++k) checks[k] = check_one(source + k * size, size);
}

// Eight bytes at a time (the key twice), then the last 0 to 7 one by one.
void far_xor_key(FarPtr buffer, uint16_t count, uint32_t rotated_key) {
    const uint64_t key8 = uint64_t{rotated_key} << 32 | rotated_key;
    uint16_t i = 0;
    for (; count - i >= 8; i = static_cast<uint16_t>(i + 8)) {
        uint64_t chunk;
        memcpy(&chunk, buffer.address + i, 8);
        chunk ^= key8;
        memcpy(buffer.address + i, &chunk, 8);
    }
    for (; i < count; ++i) buffer.address[i] ^= static_cast<uint8_t>(rotated_key >> (8 * (i & 3)));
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

