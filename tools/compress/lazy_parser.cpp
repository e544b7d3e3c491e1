// Greedy and lazy parsing over hash chains.
//
// Greedy takes the longest match found at each position.  Lazy first looks
// one byte further: when a longer match starts there, the current byte goes
// out as a literal and the longer match is taken instead.
#include <algorithm>
#include <vector>

#include "compress/block_split.h"
#include "compress/hash_chains.h"
#include "compress/parsers.h"

namespace nax {

void compress_lazy(const uint8_t* buffer, size_t size, const LazyParams& params, BitWriter& out) {
    HashChains chains;
    // Position numbers: pos(i) = i + base, modulo 2^32.
    uint32_t base = kPositionBase;
    auto pos = [&](size_t i) { return static_cast<uint32_t>(i) + base; };
    size_t inserted = 0;  // positions below this are in the chains
    auto insert_until = [&](size_t end) {
        for (; inserted < end; ++inserted)
            if (inserted + stream::kMinMatch <= size) chains.insert(buffer + inserted, pos(inserted));
    };
    auto find = [&](size_t i, Match best) {
        int max_length = static_cast<int>(std::min<size_t>(stream::kMaxMatch, size - i));
        if (max_length < stream::kMinMatch) return best;
        insert_until(i);
        Match m = chains.find(buffer + i, pos(i), max_length, params.nice, params.depth, best);
        if (m.length == stream::kMinMatch && m.distance > params.far_length3) return best;
        return m;
    };

    std::vector<Symbol> symbols;
    symbols.reserve(params.chunk_symbols);
    const Match none{stream::kMinMatch - 1, 0};
    size_t i = stream::kZeroPrefix;
    while (i < size) {
        if (pos(i) >= kRebaseLimit) {
            chains.rebase(kRebaseStep);
            base -= kRebaseStep;
        }
        Match m = find(i, none);
        if (m.length < stream::kMinMatch) {
            symbols.push_back(literal_symbol(buffer[i]));
            ++i;
        } else {
            while (m.length < params.lazy_until && i + 1 < size) {
                Match next = find(i + 1, m);
                if (next.length <= m.length) break;
                symbols.push_back(literal_symbol(buffer[i]));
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
        if (symbols.size() >= params.chunk_symbols && i < size) {
            write_blocks(out, symbols, params.segment, false);
            symbols.clear();
        }
    }
    write_blocks(out, symbols, params.segment, true);
}

}  // namespace nax
