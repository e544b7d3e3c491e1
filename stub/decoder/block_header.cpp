// Block header: one half is
//
//   5 bits   t, pre-code symbols at the top (18, 17, ...) with length 0 that
//            are not sent; 20 to 31 count as 19
//   3 bits   per pre-code symbol 0 .. 18 - t: its length 0..6, or 7 followed
//            by single bits: 7 plus the number of 1-bits before the first 0
//   9 bits   T, symbols at the top of the alphabet with length 0 that are not
//            sent; above the alphabet size it counts as the size
//   then     pre-code symbols until the lengths of all other symbols are known:
//              0       one length 0
//              1       4 more bits r: r + 3 lengths 0
//              2       9 more bits r: r + 20 lengths 0
//              3..18   one length, the symbol minus 2
//
// A zero run may end behind the symbols that are sent, inside the zeros at
// the top.  One that would end behind the last symbol of the alphabet is cut
// there: the lengths are all cleared first and a run writes nothing, so
// nothing is ever written behind the alphabet's length bytes.
#include "decoder/block_header.h"

#include "decoder/bit_input.h"
#include "decoder/decode_table.h"
#include "decoder/precode_table.h"
#if !defined(NAX_DOS)
#include "decoder/wide_bits.h"
#endif

using namespace work_area;

namespace {

constexpr uint16_t kLongLength = 7;
// Lengths above 16 count as 0; longer runs of 1-bits stop growing here so
// that the byte never wraps back into the valid range.
constexpr uint16_t kLengthCap = 17;

void read_precode_lengths(uint8_t* area, BitReader& reader) {
    uint16_t unsent = read_bits(area, reader, 5);
    if (unsent > kPrecodeSymbols) unsent = kPrecodeSymbols;
    const uint16_t sent = static_cast<uint16_t>(kPrecodeSymbols - unsent);
    for (uint16_t symbol = 0; symbol < kPrecodeSymbols; ++symbol) {
        uint16_t length = 0;
        if (symbol < sent) {
            length = read_bits(area, reader, 3);
            if (length == kLongLength) {
                while (read_bits(area, reader, 1) != 0)
                    if (length < kLengthCap) ++length;
            }
        }
        store8(area, static_cast<uint16_t>(kPrecodeLengths + symbol), static_cast<uint8_t>(length));
    }
}

// The flat host work area takes the bytes in one go; the DOS build keeps its
// short loop.
void clear_lengths(uint8_t* area, uint16_t symbols) {
#if defined(NAX_DOS)
    for (uint16_t symbol = 0; symbol < symbols; ++symbol) store8(area, static_cast<uint16_t>(kCodeLengths + symbol), 0);
#else
    __builtin_memset(area + kCodeLengths, 0, symbols);
#endif
}

#if !defined(NAX_DOS)
// Reads the lengths from `symbol` on, as the loop of read_symbol_lengths
// does, with the bits in a 64-bit register while 8 bytes are buffered, and
// returns the symbol it stopped at: `sent`, or where the input margin ran
// out or a pre-code code is longer than the lookup's 8 bits.  Three symbols
// (a code of up to 8 bits and up to 9 bits of a run's count each) fit in the
// bits of one top-up.
uint16_t read_lengths_wide(uint8_t* area, BitReader& reader, uint16_t symbol, uint16_t sent) {
    const uint8_t* const lookup = area + (kPrecodeTable - kLookupSize);
    const wide_bits::Input input = wide_bits::take_over(area, reader);
    const uint8_t* in = input.in;
    uint64_t bits = input.bits;
    unsigned count = input.count;
    auto take = [&](unsigned width) {
        bits >>= width;
        count -= width;
    };
    while (symbol < sent) {
        if (in >= input.limit) break;
        wide_bits::top_up(in, bits, count);
        for (int i = 0; i < 3 && symbol < sent; ++i) {
            // A flat load, with no 16-bit offset arithmetic on the way to
            // the next lookup.
            uint16_t entry16;
            __builtin_memcpy(&entry16, lookup + 2 * static_cast<size_t>(bits & 0xFF), 2);
            const unsigned entry = entry16;
            if (entry >= kFirstTreeEntry) goto done;
            take(entry >> 11);
            const unsigned code = entry & 0x7FF;
            if (code >= 3) {
                store8(area, static_cast<uint16_t>(kCodeLengths + symbol), static_cast<uint8_t>(code - 2));
                ++symbol;
            } else if (code == 0) {
                ++symbol;
            } else if (code == 1) {
                symbol = static_cast<uint16_t>(symbol + 3 + (bits & 0xF));
                take(4);
            } else {
                symbol = static_cast<uint16_t>(symbol + 20 + (bits & 0x1FF));
                take(9);
            }
        }
    }
done:
    wide_bits::hand_back(area, in, bits, count, reader);
    return symbol;
}
#endif

// `wide`: the host's fast decoder, which reads what it can with
// read_lengths_wide; the plain decoder it is checked against does not.
void read_symbol_lengths(uint8_t* area, BitReader& reader, uint16_t symbols, bool wide) {
    uint16_t unsent = read_bits(area, reader, 9);
    if (unsent > symbols) unsent = symbols;
    const uint16_t sent = static_cast<uint16_t>(symbols - unsent);
    clear_lengths(area, symbols);
    uint16_t symbol = 0;
#if !defined(NAX_DOS)
    if (wide) symbol = read_lengths_wide(area, reader, symbol, sent);
#else
    (void)wide;
#endif
    while (symbol < sent) {
        const uint16_t code = decode_symbol(area, reader, kPrecodeTable);
        if (code >= 3) {
            store8(area, static_cast<uint16_t>(kCodeLengths + symbol), static_cast<uint8_t>(code - 2));
            ++symbol;
        } else if (code == 0) {
            ++symbol;
        } else if (code == 1) {
            symbol = static_cast<uint16_t>(symbol + 3 + read_bits(area, reader, 4));
        } else {
            symbol = static_cast<uint16_t>(symbol + 20 + read_bits(area, reader, 9));
        }
    }
}

}  // namespace

uint16_t read_code_lengths(uint8_t* area, uint16_t symbols, uint16_t table) {
    BitReader reader = load_bit_reader(area);
    read_precode_lengths(area, reader);
    store_bit_reader(area, reader);
    if (build_table(area, kPrecodeSymbols, kPrecodeLengths, kPrecodeTable) != 0) return 1;
    read_symbol_lengths(area, reader, symbols, false);
    store_bit_reader(area, reader);
    return build_table(area, symbols, kCodeLengths, table);
}

#if !defined(NAX_DOS)
uint16_t read_code_lengths_unchecked(uint8_t* area, uint16_t symbols) {
    BitReader reader = load_bit_reader(area);
    read_precode_lengths(area, reader);
    store_bit_reader(area, reader);
    if (build_precode_table(area) != 0) return 1;
    read_symbol_lengths(area, reader, symbols, true);
    store_bit_reader(area, reader);
    return 0;
}
#endif
