// Greedy and lazy parsing over hash chains.
//
// Greedy takes the longest match found at each position.  Lazy first looks
// one byte further: when a longer match starts there, the current byte goes
// out as a literal and the longer match is taken instead.
#include <algorithm>
#include <vector>

#include "compress/block_split.h"
#include "compress/hash_chains.h"
#include "compress/input_window.h"
#include "compress/parsers.h"

namespace nax {
namespace {

// Bytes read ahead at a time.
constexpr size_t kReadAhead = size_t{1} << 20;
// Bytes that must be held ahead of the position at the top of the loop, so
// that every length the parse computes is what the whole input would give,
// however the source hands its bytes over: a lazy look moves on at most
// lazy_until (under 256) bytes, and then a match of up to 256 is sought one
// byte further.
constexpr size_t kLookahead = 2 * stream::kMaxMatch + 2;
// Bytes held behind the position: every match and chain entry lies within
// the farthest distance, and a lazy look sits one byte ahead.
constexpr size_t kHistory = stream::kWindowSize + 8;

// The parse over chains of kPrefix-byte prefixes: kPrefix is also the
// shortest match it takes.
template <int kPrefix>
void parse(ByteSource& source, const LazyParams& params, StreamWriter& out) {
    InputWindow window(source, kHistory, kHistory + kReadAhead + kLookahead);
    HashChains<kPrefix> chains;
    // Position numbers: pos(i) = i + base, modulo 2^32.
    uint32_t base = kPositionBase;
    auto pos = [&](size_t i) { return static_cast<uint32_t>(i) + base; };
    // What is held ends at `size`, the input's end once the window has
    // ended; until then every position coded has kLookahead bytes behind it.
    size_t size = window.fill_to(kLookahead, 0);
    size_t inserted = 0;  // positions below this are in the chains
    auto insert_until = [&](size_t end) {
        for (; inserted < end; ++inserted)
            if (inserted + kPrefix <= size) chains.insert(window.at(inserted), pos(inserted));
    };
    auto find = [&](size_t i, Match best) {
        int max_length = static_cast<int>(std::min<size_t>(stream::kMaxMatch, size - i));
        if (max_length < kPrefix) return best;
        insert_until(i);
        Match m = chains.find(window.at(i), pos(i), max_length, params.nice, params.depth, best);
        if (m.length == stream::kMinMatch && m.distance > params.far_length3) return best;
        return m;
    };

    std::vector<Symbol> symbols;
    symbols.reserve(params.chunk_symbols);
    const Match none{kPrefix - 1, 0};
    size_t i = stream::kZeroPrefix;
    while (true) {
        // The chains may still insert positions up to `inserted`, which
        // trails i by less than the farthest distance.
        size = window.fill_to(i + kLookahead, std::min(i, inserted));
        if (i >= size) break;
        if (pos(i) >= kRebaseLimit) {
            chains.rebase(kRebaseStep);
            base -= kRebaseStep;
        }
        Match m = find(i, none);
        if (m.length < kPrefix) {
            symbols.push_back(literal_symbol(*window.at(i)));
            ++i;
        } else {
            while (m.length < params.lazy_until && i + 1 < size) {
                Match next = find(i + 1, m);
                if (next.length <= m.length) break;
                symbols.push_back(literal_symbol(*window.at(i)));
                ++i;
                m = next;
            }
            symbols.push_back(match_symbol(m.length, m.distance));
            if (m.length > params.max_insert) {
                insert_until(i + 1);
                inserted = std::max(inserted, i + static_cast<size_t>(m.length));
            }
            i += static_cast<size_t>(m.length);
        }
        if (symbols.size() >= params.chunk_symbols) {
            size = window.fill_to(i + 1, std::min(i, inserted));
            if (i < size) {
                write_blocks(out.bits(), symbols, params.segment, false);
                out.drain();
                symbols.clear();
            }
        }
    }
    write_blocks(out.bits(), symbols, params.segment, true);
}

}  // namespace

void compress_lazy(ByteSource& source, const LazyParams& params, StreamWriter& out) {
    if (params.min_match == 4)
        parse<4>(source, params, out);
    else
        parse<3>(source, params, out);
}

}  // namespace nax
