// The lookup is filled the way the fast loop's tables are: the codes of
// length L, in canonical order, take one entry each among the first 2^L
// (indexed by the bit-reversed code); moving on to a longer length copies
// those into the next 2^L, and the last code's length is copied up to 256.
#include "decoder/precode_table.h"

#if !defined(NAX_DOS)

#include "decoder/decode_table.h"
#include "decoder/fast_table.h"
#include "decoder/work_area.h"

using namespace work_area;

namespace {

using fast_table::kMaxCodeLength;
constexpr unsigned kLookupBits = 8;

}  // namespace

uint16_t build_precode_table(uint8_t* area) {
    uint16_t count[kMaxCodeLength + 1];
    uint16_t sorted[kPrecodeSymbols];
    if (!fast_table::canonical_order<kPrecodeSymbols>(area + kPrecodeLengths, count, sorted)) return 1;
    for (unsigned length = kLookupBits + 1; length <= kMaxCodeLength; ++length)
        if (count[length] != 0) return build_table(area, kPrecodeSymbols, kPrecodeLengths, kPrecodeTable);

    uint8_t* const lookup = area + (kPrecodeTable - kLookupSize);
    const uint16_t* symbol = sorted;
    unsigned length = 1;
    while (count[length] == 0) ++length;
    unsigned left = count[length];
    unsigned used = 1u << length;
    unsigned code = 0;  // bit-reversed
    for (;;) {
        const uint16_t entry = static_cast<uint16_t>(length << 11 | *symbol++);
        __builtin_memcpy(lookup + 2 * code, &entry, 2);
        if (code == used - 1) break;  // the last code: all 1-bits
        // The next code: add 1, which in the reversed form clears the top
        // run of 1-bits and sets the 0 below it.
        const unsigned bit = 1u << (31 - __builtin_clz(code ^ (used - 1)));
        code = (code & (bit - 1)) | bit;
        if (--left != 0) continue;
        do {
            ++length;
            __builtin_memcpy(lookup + 2 * used, lookup, 2 * used);
            used <<= 1;
            left = count[length];
        } while (left == 0);
    }
    for (; used < (1u << kLookupBits); used <<= 1) __builtin_memcpy(lookup + 2 * used, lookup, 2 * used);
    return 0;
}

#endif
