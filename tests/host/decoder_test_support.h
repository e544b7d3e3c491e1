// Test-only stream writer and unpack driver for the decoder tests.
//
// The writer builds compressed streams field by field: a bit writer, the
// canonical code of a set of lengths (computed here independently of the
// decoder), block headers sent with a fixed complete pre-code, and symbols.
// The driver runs unpack() over a 64 KB work area with scripted input
// portions and records every delivery.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "decoder/unpack.h"
#include "platform/flat/flat_unpack.h"

namespace dtest {

using Bytes = std::vector<uint8_t>;

constexpr size_t kWorkAreaSize = 0x10000;
constexpr uint16_t kLiteralSymbols = 272;
constexpr uint16_t kLengthSymbols = 254;
constexpr uint16_t kPrecodeSymbols = 19;

// Bits in stream order: a field's first bit is its least significant bit;
// Huffman codes go most significant bit first.
class BitWriter {
public:
    void field(uint32_t value, unsigned width) {
        for (unsigned i = 0; i < width; ++i) bit((value >> i) & 1);
    }
    void code(uint32_t value, unsigned length) {
        for (unsigned i = length; i-- > 0;) bit((value >> i) & 1);
    }
    void bit(uint32_t b) {
        if (bits_ % 8 == 0) bytes_.push_back(0);
        if (b) bytes_.back() = static_cast<uint8_t>(bytes_.back() | 1u << (bits_ % 8));
        ++bits_;
    }
    size_t bit_count() const { return bits_; }
    // The bytes, padded with 0-bits to a whole 16-bit word.
    Bytes finish() const {
        Bytes out = bytes_;
        if (out.size() % 2) out.push_back(0);
        return out;
    }

private:
    Bytes bytes_;
    size_t bits_ = 0;
};

// The canonical code of a set of lengths: within one length the highest
// symbol gets the smallest value, shorter codes smaller values.
struct Code {
    std::vector<uint8_t> lengths;
    std::vector<uint32_t> values;
};

inline Code make_code(const std::vector<uint8_t>& lengths) {
    Code code{lengths, std::vector<uint32_t>(lengths.size(), 0)};
    uint32_t counts[17] = {};
    for (uint8_t l : lengths)
        if (l >= 1 && l <= 16) ++counts[l];
    uint32_t next[17] = {};
    for (unsigned l = 2; l <= 16; ++l) next[l] = 2 * (next[l - 1] + counts[l - 1]);
    for (unsigned l = 1; l <= 16; ++l)
        for (size_t s = lengths.size(); s-- > 0;)
            if (lengths[s] == l) code.values[s] = next[l]++;
    return code;
}

// Literal/slot lengths that give every symbol a code: 0..239 get 8 bits,
// 240..271 (the top literals and all slots) 9 bits, so both the lookup and
// the tree are used.
inline std::vector<uint8_t> full_literal_lengths() {
    std::vector<uint8_t> l(kLiteralSymbols, 8);
    for (size_t s = 240; s < kLiteralSymbols; ++s) l[s] = 9;
    return l;
}
// Length-code lengths for all 254 symbols: 0 and 1 get 7 bits, the rest 8.
inline std::vector<uint8_t> full_length_lengths() {
    std::vector<uint8_t> l(kLengthSymbols, 8);
    l[0] = l[1] = 7;
    return l;
}

// The pre-code the writer sends unless told otherwise: symbols 0..12 with 4
// bits, 13..18 with 5 bits (13/16 + 6/32 = 1), so every pre-code symbol is
// available.
inline std::vector<uint8_t> full_precode_lengths() {
    std::vector<uint8_t> l(kPrecodeSymbols, 4);
    for (size_t s = 13; s < kPrecodeSymbols; ++s) l[s] = 5;
    return l;
}

class StreamWriter {
public:
    explicit StreamWriter(unsigned lead = 0) { bits_.bit(lead); }

    BitWriter& bits() { return bits_; }

    // ---- block header, field by field ----
    // t, then the lengths of pre-code symbols 0 .. 18 - t: 3 bits each, a
    // length of 7 or more as 7 and then one 1-bit per unit above 7 and a 0.
    // `unsent` is t as sent; by default the zero lengths at the top.
    void precode(const std::vector<uint8_t>& lengths, int unsent = -1) {
        size_t sent = lengths.size();
        while (sent > 0 && lengths[sent - 1] == 0) --sent;
        bits_.field(unsent < 0 ? static_cast<uint32_t>(kPrecodeSymbols - sent) : static_cast<uint32_t>(unsent), 5);
        for (size_t s = 0; s < sent; ++s) {
            if (lengths[s] < 7) {
                bits_.field(lengths[s], 3);
            } else {
                bits_.field(7, 3);
                for (unsigned i = 7; i < lengths[s]; ++i) bits_.bit(1);
                bits_.bit(0);
            }
        }
        precode_ = make_code(lengths);
    }
    void unsent_lengths(unsigned count) { bits_.field(count, 9); }
    void precode_symbol(unsigned s) { bits_.code(precode_.values[s], precode_.lengths[s]); }
    // One zero run: 3..18 with pre-code symbol 1, 20..531 with symbol 2.
    void zero_run(unsigned n) {
        if (n <= 18) {
            precode_symbol(1);
            bits_.field(n - 3, 4);
        } else {
            precode_symbol(2);
            bits_.field(n - 20, 9);
        }
    }
    // Code lengths as pre-code symbols; zeros as runs where they are long
    // enough, else one by one.
    void code_lengths(const std::vector<uint8_t>& lengths) {
        for (size_t s = 0; s < lengths.size();) {
            if (lengths[s] != 0) {
                precode_symbol(lengths[s] + 2u);
                ++s;
                continue;
            }
            size_t zeros = 0;
            while (s + zeros < lengths.size() && lengths[s + zeros] == 0) ++zeros;
            s += zeros;
            while (zeros >= 20) {
                const size_t n = std::min<size_t>(zeros, 531);
                zero_run(static_cast<unsigned>(n));
                zeros -= n;
            }
            if (zeros == 19) {
                zero_run(18);
                zeros = 1;
            }
            if (zeros >= 3) {
                zero_run(static_cast<unsigned>(zeros));
                zeros = 0;
            }
            for (; zeros > 0; --zeros) precode_symbol(0);
        }
    }
    // A whole half: the full pre-code, T = the zero lengths at the top.
    void half(const std::vector<uint8_t>& lengths) {
        precode(full_precode_lengths());
        size_t sent = lengths.size();
        while (sent > 0 && lengths[sent - 1] == 0) --sent;
        unsent_lengths(static_cast<unsigned>(lengths.size() - sent));
        code_lengths(std::vector<uint8_t>(lengths.begin(), lengths.begin() + static_cast<ptrdiff_t>(sent)));
    }
    // The codes the following symbols are written with.
    void use_codes(const std::vector<uint8_t>& literal, const std::vector<uint8_t>& length) {
        literal_ = make_code(literal);
        length_ = make_code(length);
    }
    void header(const std::vector<uint8_t>& literal, const std::vector<uint8_t>& length) {
        half(literal);
        half(length);
        use_codes(literal, length);
    }
    void full_header() { header(full_literal_lengths(), full_length_lengths()); }

    // ---- symbols ----
    void symbol(unsigned s) { bits_.code(literal_.values[s], literal_.lengths[s]); }
    void literal(uint8_t b) { symbol(b); }
    void literals(const Bytes& bytes) {
        for (uint8_t b : bytes) literal(b);
    }
    // distance 1..32767, length 3..256
    void match(unsigned distance, unsigned length) {
        const unsigned v = distance - 1;
        unsigned slot = v;
        if (v >= 2) {
            slot = 1;
            while ((2u << (slot - 1)) <= v) ++slot;
        }
        symbol(256 + slot);
        if (slot >= 2) bits_.field(v - (1u << (slot - 1)), slot - 1);
        const unsigned m = length - 3;
        bits_.code(length_.values[m], length_.lengths[m]);
    }
    void end_of_block() {
        symbol(256 + 15);
        bits_.field(0x3FFF, 14);
    }
    void end_of_stream(bool last) { bits_.bit(last ? 1 : 0); }

    Bytes finish() const { return bits_.finish(); }

private:
    BitWriter bits_;
    Code precode_, literal_, length_;
};

// A one-block stream of `data` as literals with the full codes.
inline Bytes literal_stream(const Bytes& data) {
    StreamWriter w;
    w.full_header();
    w.literals(data);
    w.end_of_block();
    w.end_of_stream(true);
    return w.finish();
}

// ---- symbol sequences and what they decode to ---------------------------

struct Op {
    unsigned distance;  // 0: a literal
    unsigned length_or_byte;
};
inline Op lit(uint8_t b) { return Op{0, b}; }
inline Op copy(unsigned distance, unsigned length) { return Op{distance, length}; }

inline void write_ops(StreamWriter& w, const std::vector<Op>& ops) {
    for (const Op& op : ops) {
        if (op.distance == 0)
            w.literal(static_cast<uint8_t>(op.length_or_byte));
        else
            w.match(op.distance, op.length_or_byte);
    }
}

// What `ops` decode to, appended to `out`; everything before the first byte
// reads as 0.
inline void apply_ops(const std::vector<Op>& ops, Bytes& out) {
    for (const Op& op : ops) {
        if (op.distance == 0) {
            out.push_back(static_cast<uint8_t>(op.length_or_byte));
            continue;
        }
        for (unsigned i = 0; i < op.length_or_byte; ++i)
            out.push_back(out.size() >= op.distance ? out[out.size() - op.distance] : 0);
    }
}

// Seeded literals and matches until `size` bytes are produced: every slot,
// lengths 3..256, distances up to 32767, some reaching before the start.
inline std::vector<Op> random_ops(uint32_t seed, size_t size) {
    std::vector<Op> ops;
    uint32_t x = seed * 2654435761u + 1;
    auto next = [&x]() {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        return x;
    };
    size_t produced = 0;
    while (produced < size) {
        const uint32_t r = next();
        if (r % 4 != 0) {
            ops.push_back(lit(static_cast<uint8_t>(next())));
            ++produced;
            continue;
        }
        const unsigned slot = next() % 16;
        const unsigned base = slot < 2 ? slot : 1u << (slot - 1);
        // Slot 15 stops below 0x3FFF, the end-of-block mark.
        const unsigned extras = slot < 2 ? 1 : (1u << (slot - 1)) - (slot == 15 ? 1 : 0);
        const unsigned distance = base + next() % extras + 1;
        const unsigned length = 3 + next() % 254;
        ops.push_back(copy(distance, length));
        produced += length;
    }
    return ops;
}

// ---- the unpack driver -----------------------------------------------------

struct Delivery {
    size_t offset;  // from the start of the work area
    Bytes bytes;
    bool operator==(const Delivery& o) const { return offset == o.offset && bytes == o.bytes; }
};

struct RunOptions {
    // Sizes of the successive input portions, the last one repeated; a size
    // above 16384 is cut to the capacity.
    std::vector<size_t> portions{16384};
    // The WriteCallback returns nonzero on this delivery (1-based); 0: never.
    size_t stop_at = 0;
    // The ReadCallback's result once the input is used up (0 or negative).
    int16_t end_result = 0;
    // Byte the work area is filled with before the call.
    uint8_t fill = 0xA5;
    // false: the plain symbol loop alone.
    bool fast_loop = true;
};

struct UnpackRun {
    uint16_t result = 0xFFFF;
    std::vector<Delivery> deliveries;
    size_t read_calls = 0;
    // Every callback in order: "r<result> " per read, "w<offset>:<count> "
    // per delivery.
    std::string trace;
    bool read_after_end = false;   // the ReadCallback was called after it reported the end
    bool bad_read_buffer = false;  // it was given another buffer than work area + 0x9500, 16384
    Bytes output() const {
        Bytes out;
        for (const auto& d : deliveries) out.insert(out.end(), d.bytes.begin(), d.bytes.end());
        return out;
    }
};

// What the callbacks of the current run see.
struct RunContext {
    const Bytes* stream = nullptr;
    const RunOptions* options = nullptr;
    uint8_t* work_area = nullptr;
    size_t position = 0;
    bool ended = false;
    UnpackRun* run = nullptr;
};
inline RunContext g_context;

inline int16_t scripted_read(FarPtr buffer, uint16_t capacity) {
    RunContext& c = g_context;
    ++c.run->read_calls;
    if (c.ended) c.run->read_after_end = true;
    if (buffer.address != c.work_area + 0x9500 || capacity != 16384) c.run->bad_read_buffer = true;
    const auto& portions = c.options->portions;
    size_t n = portions[std::min(c.run->read_calls - 1, portions.size() - 1)];
    n = std::min({n, size_t{capacity}, c.stream->size() - c.position});
    if (n == 0) {
        c.ended = true;
        c.run->trace += "r" + std::to_string(c.options->end_result) + " ";
        return c.options->end_result;
    }
    c.run->trace += "r" + std::to_string(n) + " ";
    std::memcpy(buffer.address, c.stream->data() + c.position, n);
    c.position += n;
    return static_cast<int16_t>(n);
}

inline uint16_t recording_write(FarPtr buffer, uint16_t count) {
    RunContext& c = g_context;
    c.run->trace += "w" + std::to_string(buffer.address - c.work_area) + ":" + std::to_string(count) + " ";
    c.run->deliveries.push_back(
        Delivery{static_cast<size_t>(buffer.address - c.work_area), Bytes(buffer.address, buffer.address + count)});
    return c.run->deliveries.size() == c.options->stop_at ? 1 : 0;
}

// Runs unpack() on `stream` in a work area of exactly 64 KB on the heap, so
// that the address sanitizer reports any access outside it.
inline UnpackRun run_unpack(const Bytes& stream, const RunOptions& options = RunOptions()) {
    std::vector<uint8_t> work(kWorkAreaSize, options.fill);
    UnpackRun run;
    g_context = RunContext{&stream, &options, work.data(), 0, false, &run};
    set_unpack_fast_loop(options.fast_loop);
    run.result = unpack(FarPtr{work.data()}, scripted_read, recording_write);
    set_unpack_fast_loop(true);
    g_context = RunContext{};
    return run;
}

}  // namespace dtest
