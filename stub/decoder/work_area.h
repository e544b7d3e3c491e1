// The decoder's 64 KB work area: where every table, buffer and state field
// lives, as offsets from its first byte, and the little-endian accessors the
// decoder reads and writes them with.
//
// The decoder keeps no data of its own: on DOS it runs with DS = SS = the
// work-area segment and `work_area` is the near pointer 0, so a field is
// simply work_area + offset.  Fields are little-endian and need not be
// aligned; both builds run on x86, where the accessors are single moves.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace work_area {

// ---- window and output area ------------------------------------------------
// The 32 KB window holds the bytes produced before the output area.  New
// bytes go to the output position P, which starts at kOutputArea; once P
// reaches kFlushThreshold the window is handed to the WriteCallback (from the
// second time on) and the bytes above kOutputArea move down to 0.
constexpr uint16_t kWindow = 0x0000;
constexpr uint16_t kWindowSize = 0x8000;
// The 256 bytes before the first byte of a stream read as zeros.
constexpr uint16_t kZeroPrefix = 0x7F00;
constexpr uint16_t kZeroPrefixSize = 0x100;
constexpr uint16_t kOutputArea = 0x8000;
constexpr uint16_t kFlushThreshold = 0x8100;
// P is tested against kFlushThreshold once per 16 literals, so it may pass it
// by 15 literals and one match of 256 bytes: P <= 0x80FF + 15 + 256.
constexpr uint16_t kLongestMatch = 256;
constexpr uint16_t kOutputAreaSize = 0xFF + 15 + kLongestMatch;  // 526 bytes
// The host's fast loop copies a match in chunks that may reach 48 bytes past
// its end, so nothing may live in the 48 bytes behind the output area.
constexpr uint16_t kCopyOverrun = 48;

// The caller's stack segment and pointer while unpack runs (DOS entry only).
constexpr uint16_t kSavedStackSegment = 0x8302;
constexpr uint16_t kSavedStackPointer = 0x8304;

// ---- decoding tables -------------------------------------------------------
// A table with base T: 256 lookup entries at T - kLookupSize, the node array
// from T on (at most 2 + 4 * (symbols - 1) bytes).
constexpr uint16_t kLookupSize = 0x200;
constexpr uint16_t node_array_size(uint16_t symbols) { return static_cast<uint16_t>(2 + 4 * (symbols - 1)); }

constexpr uint16_t kPrecodeSymbols = 19;
constexpr uint16_t kLiteralSymbols = 272;
constexpr uint16_t kLengthSymbols = 254;

constexpr uint16_t kPrecodeTable = 0x8800;
constexpr uint16_t kLiteralTable = 0xD900;
constexpr uint16_t kLengthTable = 0xE000;

// ---- block header ----------------------------------------------------------
// Code lengths of the header half being read, one byte per symbol.
constexpr uint16_t kCodeLengths = 0x8900;
// Three 16-bit words reserved for the header reader's variables (the host
// and DOS builds both keep them in registers).
constexpr uint16_t kHeaderVariables = 0x8A10;
constexpr uint16_t kHeaderVariablesSize = 6;
constexpr uint16_t kPrecodeLengths = 0x8A20;

// ---- scratch of build_table ------------------------------------------------
// The used symbols in code order, one 16-bit symbol each.
constexpr uint16_t kSymbolList = 0x8C00;
// 17 16-bit counters, for lengths 0 to 16.
constexpr uint16_t kLengthCounts = 0x8F00;
constexpr uint16_t kLengthCountsSize = 17 * 2;
// Sorting scratch: 17 16-bit list positions, one per length.
constexpr uint16_t kListPositions = 0x9000;
constexpr uint16_t kListPositionsSize = 17 * 2;

// ---- bit input -------------------------------------------------------------
constexpr uint16_t kInputBuffer = 0x9500;
constexpr uint16_t kInputBufferSize = 0x4000;
constexpr uint16_t kInputPosition = 0xD500;  // 16 bits
constexpr uint16_t kInputEnd = 0xD510;       // 16 bits
constexpr uint16_t kAccumulator = 0xD600;    // 32 bits, the accumulator's home
constexpr uint16_t kBitCount = 0xD610;       // 16 bits
constexpr uint16_t kEndOfInput = 0xD612;     // 8 bits: 1 once the ReadCallback gave 0 or less
// ---- decoder frame ---------------------------------------------------------
constexpr uint16_t kFirstFlush = 0xD613;  // 8 bits: 1 until the first flush
constexpr uint16_t kResult = 0xD614;      // 16 bits
// 8 bits: 1 once the bit input has made up a zero word because the input had
// ended.  A complete stream never needs one: every top-up happens with at
// least the end-of-block mark (16 bits or more) and the end-of-stream bit
// still to come, so a word is still there.  A made-up word therefore means
// that the stream was cut short.
constexpr uint16_t kInputOverrun = 0xD616;
constexpr uint16_t kReadCallback = 0xD618;   // 32 bits (DOS: far address)
constexpr uint16_t kWriteCallback = 0xD61C;  // 32 bits (DOS: far address)

// ---- stack -----------------------------------------------------------------
// On DOS the decoder's stack grows down from here while unpack runs.
constexpr uint16_t kStackTop = 0xE7F8;
constexpr uint16_t kStackSize = 0x400;

// ---- the extraction run's own regions --------------------------------------
// Not the decoder's, and used only from the run's WriteCallback or before
// the file data are decoded: the decoder never reaches above its stack, and
// the stored-data pump's 57,344-byte chunks (with the 3 bytes its
// descrambling touches behind them) end below them.
// The CRC table: 256 32-bit entries that the run builds before the file
// data are decoded.
constexpr uint16_t kCrcTable = 0xE800;
constexpr uint16_t kCrcTableSize = 0x400;
// The buffer through which the run copies a shared prefix from the prefix
// store into an output.
constexpr uint16_t kPrefixCopy = 0xF000;
constexpr uint16_t kPrefixCopySize = 0x1000;

// ---- layout checks ---------------------------------------------------------
struct Region {
    uint32_t start;
    uint32_t size;
};

// True when the regions lie inside 64 KB and no two of them overlap.
constexpr bool regions_are_disjoint(const Region* regions, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        if (regions[i].start + regions[i].size > 0x10000) return false;
        for (size_t j = i + 1; j < count; ++j) {
            const bool apart = regions[i].start + regions[i].size <= regions[j].start ||
                               regions[j].start + regions[j].size <= regions[i].start;
            if (!apart) return false;
        }
    }
    return true;
}

constexpr bool layout_is_sound() {
    // The zero prefix is part of the window, so it is not listed on its own.
    const Region regions[] = {
        {kWindow, kWindowSize},
        {kOutputArea, kOutputAreaSize},
        {kOutputArea + kOutputAreaSize, kCopyOverrun},
        {kSavedStackSegment, 2},
        {kSavedStackPointer, 2},
        {kPrecodeTable - kLookupSize, kLookupSize},
        {kPrecodeTable, node_array_size(kPrecodeSymbols)},
        {kCodeLengths, kLiteralSymbols},
        {kHeaderVariables, kHeaderVariablesSize},
        {kPrecodeLengths, kPrecodeSymbols},
        {kSymbolList, 2 * kLiteralSymbols},
        {kLengthCounts, kLengthCountsSize},
        {kListPositions, kListPositionsSize},
        {kInputBuffer, kInputBufferSize},
        {kInputPosition, 2},
        {kInputEnd, 2},
        {kAccumulator, 4},
        {kBitCount, 2},
        {kEndOfInput, 1},
        {kFirstFlush, 1},
        {kResult, 2},
        {kInputOverrun, 1},
        {kReadCallback, 4},
        {kWriteCallback, 4},
        {kLiteralTable - kLookupSize, kLookupSize},
        {kLiteralTable, node_array_size(kLiteralSymbols)},
        {kLengthTable - kLookupSize, kLookupSize},
        {kLengthTable, node_array_size(kLengthSymbols)},
        {kStackTop - kStackSize, kStackSize},
        {kCrcTable, kCrcTableSize},
        {kPrefixCopy, kPrefixCopySize},
    };
    return regions_are_disjoint(regions, sizeof regions / sizeof regions[0]);
}

static_assert(layout_is_sound(), "work-area regions overlap or leave the 64 KB");
static_assert(kCrcTable >= kStackTop && kCrcTable >= 57344 + 3, "the CRC table lies above the decoder and the pump");
static_assert(kPrefixCopy >= kStackTop && kPrefixCopy >= 57344 + 3, "the prefix copies lie above the decoder and the pump");
static_assert(kZeroPrefix + kZeroPrefixSize == kOutputArea, "the zero prefix ends where the output area begins");
static_assert(kInputBuffer + kInputBufferSize == kInputPosition, "the input buffer ends at the input position");
static_assert(kCodeLengths + kLiteralSymbols == kHeaderVariables, "the header variables follow the code lengths");
// A flush moves at most kOutputAreaSize bytes from kOutputArea down to 0.
static_assert(kOutputAreaSize <= kOutputArea, "a flush's move does not overlap itself");

// ---- accessors -------------------------------------------------------------
inline uint8_t load8(const uint8_t* area, uint16_t offset) { return area[offset]; }
inline void store8(uint8_t* area, uint16_t offset, uint8_t value) { area[offset] = value; }

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "work-area fields are read in the machine's byte order");

inline uint16_t load16(const uint8_t* area, uint16_t offset) {
    uint16_t value;
    __builtin_memcpy(&value, area + offset, sizeof value);
    return value;
}
inline void store16(uint8_t* area, uint16_t offset, uint16_t value) {
    __builtin_memcpy(area + offset, &value, sizeof value);
}
inline uint32_t load32(const uint8_t* area, uint16_t offset) {
    uint32_t value;
    __builtin_memcpy(&value, area + offset, sizeof value);
    return value;
}
inline void store32(uint8_t* area, uint16_t offset, uint32_t value) {
    __builtin_memcpy(area + offset, &value, sizeof value);
}

}  // namespace work_area
