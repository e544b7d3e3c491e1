#include "compress/block_writer.h"

#include <algorithm>

#include "compress/huffman.h"

namespace nax {
namespace {

using namespace stream;

constexpr int kPreCodeLimit = 16;
constexpr int kMinPreCodeLimit = 5;  // 2^5 >= 19 symbols

// Bits of one pre-code length in the 3-bit form: 7 and up add a unary tail
// of (length - 7) 1-bits and a closing 0-bit.
int pre_length_bits(int length) { return length <= 6 ? kPreLengthBits : kPreLengthBits + (length - 7) + 1; }

struct Token {
    uint8_t symbol;
    uint16_t extra;  // run length minus its minimum, for the run symbols
};

// One header half, planned: the tokens that send the code lengths and the
// pre-code that codes them.
struct HalfPlan {
    Token tokens[kLiteralSlotSymbols];
    int token_count = 0;
    int trailing = 0;      // code lengths at the top not sent (T)
    int pre_trailing = 0;  // pre-code lengths at the top not sent (t)
    uint8_t pre_lengths[kPreCodeSymbols] = {};
    uint64_t bits = 0;
};

int extra_bits_of(int pre_symbol) { return pre_symbol == kPreShortRun ? 4 : pre_symbol == kPreLongRun ? 9 : 0; }

void plan_half(const uint8_t* lengths, int nsym, HalfPlan* plan) {
    int sent = nsym;
    while (sent > 0 && lengths[sent - 1] == 0) --sent;
    plan->trailing = nsym - sent;
    plan->token_count = 0;
    uint32_t pre_freq[kPreCodeSymbols] = {};
    for (int i = 0; i < sent;) {
        if (lengths[i] != 0) {
            Token t{static_cast<uint8_t>(kPreFirstLength - 1 + lengths[i]), 0};
            plan->tokens[plan->token_count++] = t;
            ++pre_freq[t.symbol];
            ++i;
            continue;
        }
        int run = 0;
        while (i + run < sent && lengths[i + run] == 0) ++run;
        i += run;
        // A run of 19 has no single token: 18 and then a lone zero.
        while (run > 0) {
            Token t{kPreZero, 0};
            int take = 1;
            if (run >= kLongRunMin) {
                take = std::min(run, kLongRunMax);
                t = Token{kPreLongRun, static_cast<uint16_t>(take - kLongRunMin)};
            } else if (run >= kShortRunMin) {
                take = std::min(run, kShortRunMax);
                t = Token{kPreShortRun, static_cast<uint16_t>(take - kShortRunMin)};
            }
            plan->tokens[plan->token_count++] = t;
            ++pre_freq[t.symbol];
            run -= take;
        }
    }
    // The decoder rejects a pre-code of one symbol: give a second one a
    // count of 1 so that both get length 1, and take that count out of the
    // price again.
    int used = 0;
    for (uint32_t f : pre_freq) used += f != 0;
    int dummy = -1;
    if (used < 2) {
        dummy = pre_freq[kPreZero] == 0 ? kPreZero : kPreShortRun;
        pre_freq[dummy] = 1;
    }

    uint64_t token_extra = 0;
    for (int i = 0; i < plan->token_count; ++i)
        token_extra += static_cast<uint64_t>(extra_bits_of(plan->tokens[i].symbol));

    // Long pre-code lengths cost unary tails, so a tighter limit can win:
    // try every limit and keep the cheapest (the first on a tie).
    plan->bits = UINT64_MAX;
    const CodeLengths pre_code(pre_freq, kPreCodeSymbols);
    for (int limit = kPreCodeLimit; limit >= kMinPreCodeLimit; --limit) {
        uint8_t pre[kPreCodeSymbols];
        pre_code.build(limit, pre);
        int pre_sent = kPreCodeSymbols;
        while (pre_sent > 0 && pre[pre_sent - 1] == 0) --pre_sent;
        uint64_t bits = kPreTrailingBits + kTrailingBits + token_extra;
        for (int s = 0; s < pre_sent; ++s) bits += static_cast<uint64_t>(pre_length_bits(pre[s]));
        for (int s = 0; s < kPreCodeSymbols; ++s) bits += uint64_t{pre_freq[s]} * pre[s];
        if (dummy >= 0) bits -= pre[dummy];
        if (bits < plan->bits) {
            plan->bits = bits;
            plan->pre_trailing = kPreCodeSymbols - pre_sent;
            std::copy(pre, pre + kPreCodeSymbols, plan->pre_lengths);
        }
        // A limit below the longest length changes nothing further down
        // once the code already fits in it.
        int longest = *std::max_element(pre, pre + kPreCodeSymbols);
        if (longest < limit) limit = longest;
    }
}

void write_half(BitWriter& out, const HalfPlan& plan) {
    out.put(static_cast<uint32_t>(plan.pre_trailing), kPreTrailingBits);
    for (int s = 0; s < kPreCodeSymbols - plan.pre_trailing; ++s) {
        int len = plan.pre_lengths[s];
        if (len <= 6) {
            out.put(static_cast<uint32_t>(len), kPreLengthBits);
        } else {
            out.put(7, kPreLengthBits);
            for (int k = 7; k < len; ++k) out.put(1, 1);
            out.put(0, 1);
        }
    }
    uint16_t pre_codes[kPreCodeSymbols];
    build_codes(plan.pre_lengths, kPreCodeSymbols, pre_codes);
    out.put(static_cast<uint32_t>(plan.trailing), kTrailingBits);
    for (int i = 0; i < plan.token_count; ++i) {
        const Token& t = plan.tokens[i];
        out.put(pre_codes[t.symbol], plan.pre_lengths[t.symbol]);
        int extra = extra_bits_of(t.symbol);
        if (extra > 0) out.put(t.extra, extra);
    }
}

// Counts with the end-of-block mark, and a second symbol where there is
// only one.
void code_counts(const BlockStats& stats, uint32_t* litslot, uint32_t* length) {
    std::copy(stats.litslot, stats.litslot + kLiteralSlotSymbols, litslot);
    std::copy(stats.length, stats.length + kLengthSymbols, length);
    ++litslot[kEndOfBlockSymbol];
    int used = 0;
    for (int s = 0; s < kLiteralSlotSymbols; ++s) used += litslot[s] != 0;
    if (used < 2) litslot[0] = 1;  // only the mark itself is used
    used = 0;
    for (int s = 0; s < kLengthSymbols; ++s) used += length[s] != 0;
    // A block without matches still sends a valid length code.
    if (used == 0) length[0] = length[1] = 1;
    if (used == 1) length[length[0] == 0 ? 0 : 1] = 1;
}

}  // namespace

void BlockStats::add(const BlockStats& other) {
    for (int s = 0; s < kLiteralSlotSymbols; ++s) litslot[s] += other.litslot[s];
    for (int s = 0; s < kLengthSymbols; ++s) length[s] += other.length[s];
}

void choose_code(const BlockStats& stats, BlockCode* code) {
    uint32_t litslot[kLiteralSlotSymbols], length[kLengthSymbols];
    code_counts(stats, litslot, length);
    build_code_lengths(litslot, kLiteralSlotSymbols, kMaxCodeLength, code->litslot);
    build_code_lengths(length, kLengthSymbols, kMaxCodeLength, code->length);
}

uint64_t header_bits(const BlockCode& code) {
    HalfPlan plan;
    plan_half(code.litslot, kLiteralSlotSymbols, &plan);
    uint64_t bits = plan.bits;
    plan_half(code.length, kLengthSymbols, &plan);
    return bits + plan.bits;
}

uint64_t block_bits(const BlockStats& stats, const BlockCode& code) {
    uint64_t bits = header_bits(code);
    for (int s = 0; s < kLiteralSlotSymbols; ++s) {
        uint64_t per = code.litslot[s];
        if (s >= kSlotBase) per += static_cast<uint64_t>(slot_extra_bits(s - kSlotBase));
        bits += per * stats.litslot[s];
    }
    for (int s = 0; s < kLengthSymbols; ++s) bits += uint64_t{code.length[s]} * stats.length[s];
    return bits + code.litslot[kEndOfBlockSymbol] + kEndOfBlockExtraBits + 1;
}

uint64_t block_bits(const BlockStats& stats) {
    BlockCode code;
    choose_code(stats, &code);
    return block_bits(stats, code);
}

void write_block(BitWriter& out, const Symbol* symbols, size_t count, bool last) {
    BlockStats stats;
    stats.add(symbols, count);
    BlockCode code;
    choose_code(stats, &code);
    HalfPlan plan;
    plan_half(code.litslot, kLiteralSlotSymbols, &plan);
    write_half(out, plan);
    plan_half(code.length, kLengthSymbols, &plan);
    write_half(out, plan);

    uint16_t litslot_codes[kLiteralSlotSymbols], length_codes[kLengthSymbols];
    build_codes(code.litslot, kLiteralSlotSymbols, litslot_codes);
    build_codes(code.length, kLengthSymbols, length_codes);
    for (size_t i = 0; i < count; ++i) {
        Symbol s = symbols[i];
        if (s.distance == 0) {
            out.put(litslot_codes[s.length], code.litslot[s.length]);
            continue;
        }
        int slot = distance_slot(s.distance);
        int sym = kSlotBase + slot;
        out.put(litslot_codes[sym], code.litslot[sym]);
        if (slot >= 2) out.put(slot_extra_value(s.distance, slot), slot_extra_bits(slot));
        int m = s.length - kMinMatch;
        out.put(length_codes[m], code.length[m]);
    }
    out.put(litslot_codes[kEndOfBlockSymbol], code.litslot[kEndOfBlockSymbol]);
    out.put(kEndOfBlockExtra, kEndOfBlockExtraBits);
    out.put(last ? 1 : 0, 1);
}

}  // namespace nax
