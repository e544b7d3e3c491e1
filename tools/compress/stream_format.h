// The compressed stream as the stub's decoder reads it, seen from the
// writing side.
//
// A stream is a lead bit, then blocks, each a header (the literal/slot code
// and the length code, both sent as code lengths coded with a pre-code), its
// symbols, the end-of-block mark and an end-of-stream bit.  Bits are packed
// from the least significant bit of each byte up; Huffman codes go most
// significant bit first.
#pragma once

#include <cstdint>

namespace nax::stream {

constexpr int kLiteralSlotSymbols = 272;  // 256 literals, then 16 distance slots
constexpr int kLengthSymbols = 254;       // match length - 3
constexpr int kPreCodeSymbols = 19;
constexpr int kMaxCodeLength = 16;

constexpr int kMinMatch = 3;
constexpr int kMaxMatch = 256;
// Slot 15 with all 14 extra bits set is the end-of-block mark, so the
// distance value 0x7FFF (distance 32768) can never be a match.
constexpr int kMaxDistance = 32767;
constexpr int kWindowSize = 32768;
// The decoder behaves as if this many zero bytes preceded the stream.
constexpr int kZeroPrefix = 256;

constexpr int kSlotBase = 256;
constexpr int kEndOfBlockSlot = 15;
constexpr int kEndOfBlockSymbol = kSlotBase + kEndOfBlockSlot;
constexpr uint32_t kEndOfBlockExtra = 0x3FFF;
constexpr int kEndOfBlockExtraBits = 14;

// Pre-code symbols: 0 one zero length, 1 a run of 3..18 zeros (4 more bits),
// 2 a run of 20..531 zeros (9 more bits), 3..18 the lengths 1..16.
constexpr int kPreZero = 0;
constexpr int kPreShortRun = 1;
constexpr int kPreLongRun = 2;
constexpr int kPreFirstLength = 3;
constexpr int kShortRunMin = 3;
constexpr int kShortRunMax = 18;
constexpr int kLongRunMin = 20;
constexpr int kLongRunMax = 531;

// Field widths of a header half.
constexpr int kPreTrailingBits = 5;
constexpr int kPreLengthBits = 3;  // 0..6 as they are; 7 opens a unary tail
constexpr int kTrailingBits = 9;

// Distance value V = distance - 1.  Slots 0 and 1 are V itself; slot s >= 2
// covers V = 2^(s-1) .. 2^s - 1 with s - 1 extra bits.
inline int distance_slot(int distance) {
    unsigned v = static_cast<unsigned>(distance - 1);
    if (v < 2) return static_cast<int>(v);
    return 32 - __builtin_clz(v);
}
inline int slot_extra_bits(int slot) { return slot < 2 ? 0 : slot - 1; }
inline uint32_t slot_extra_value(int distance, int slot) {
    uint32_t v = static_cast<uint32_t>(distance - 1);
    return slot < 2 ? 0 : v - (uint32_t{1} << (slot - 1));
}

}  // namespace nax::stream
