// The host's and the web page's recovery check: far_xor_check,
// far_xor_check_sectors and sector_checks over flat memory.
#include "platform/flat/flat_sector_check.h"

#if defined(__x86_64__)
#include <emmintrin.h>
#endif

#include "platform/far.h"
#include "trailer/trailer.h"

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

#if defined(__x86_64__)
uint8_t check_one(const uint8_t* from, uint16_t size) {
    uint32_t v = kSectorCheckStart;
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
    return sector_check_finish(static_cast<uint16_t>(v));
}

// Sectors k = 0..3 at from + k * size.
void check_four(const uint8_t* from, uint16_t size, uint8_t* checks) {
    uint32_t a = kSectorCheckStart, b = kSectorCheckStart, c = kSectorCheckStart, d = kSectorCheckStart;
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
    checks[0] = sector_check_finish(static_cast<uint16_t>(a));
    checks[1] = sector_check_finish(static_cast<uint16_t>(b));
    checks[2] = sector_check_finish(static_cast<uint16_t>(c));
    checks[3] = sector_check_finish(static_cast<uint16_t>(d));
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
    for (int g = 0; g < Groups; ++g) v[g] = _mm_set1_epi16(static_cast<short>(kSectorCheckStart));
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
            for (uint16_t j = i; j < size; ++j) lanes[k] = sector_check_step(lanes[k], sector[j]);
            checks[8 * g + k] = sector_check_finish(lanes[k]);
        }
    }
}
#else
uint8_t check_one(const uint8_t* from, uint16_t size) { return sector_check_byte(from, size); }

void check_four(const uint8_t* from, uint16_t size, uint8_t* checks) {
    for (int k = 0; k < 4; ++k) checks[k] = check_one(from + k * size, size);
}
#endif

}  // namespace

uint8_t far_xor_check(FarPtr destination, const void* source, uint16_t count) {
    far_xor_in(destination, source, count);
    return count == 0 ? sector_check_finish(kSectorCheckStart) : check_one(static_cast<const uint8_t*>(source), count);
}

void far_xor_check_sectors(FarPtr parity, uint16_t size, uint16_t area_count, uint16_t area, const uint8_t* source,
                           uint16_t count, uint8_t* checks) {
    for (uint16_t k = 0; k < count; ++k) {
        far_xor_in(far_add(parity, static_cast<uint16_t>(area * size)), source + k * size, size);
        if (++area == area_count) area = 0;
    }
    sector_checks(source, size, count, checks);
}

void sector_checks(const uint8_t* source, uint16_t size, uint16_t count, uint8_t* checks) {
    uint16_t k = 0;
#if defined(__x86_64__)
    for (; count - k >= 32; k = static_cast<uint16_t>(k + 32)) check_groups<4>(source + k * size, size, checks + k);
    for (; count - k >= 16; k = static_cast<uint16_t>(k + 16)) check_groups<2>(source + k * size, size, checks + k);
#endif
    for (; count - k >= 4; k = static_cast<uint16_t>(k + 4)) check_four(source + k * size, size, checks + k);
    for (; k < count; ++k) checks[k] = check_one(source + k * size, size);
}
