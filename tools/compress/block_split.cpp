#include "compress/block_split.h"

#include <algorithm>
#include <cstdint>

namespace nax {
namespace {

// Every block costs the decoder its header and the building of its tables,
// some 30,000 cycles or the time of 3 to 4 KB of output, so two neighbours
// are merged unless keeping them apart saves more than this.  Measured at
// level 9 on the benchmark's sets: 512 bits made decoding 11 to 13% faster
// for 0.14 to 0.27% more bytes; 1000 bits 14 to 18% for 0.3 to 0.55%.
constexpr int64_t kBlockCostBits = 512;

}  // namespace

std::vector<size_t> split_blocks(const Symbol* symbols, size_t count, size_t segment) {
    struct Group {
        size_t end;
        BlockStats stats;
        uint64_t bits;
        int64_t merge_gain;  // bits saved by merging with the next group
        size_t next;         // the next group still standing; kNone after the last
    };
    constexpr size_t kNone = SIZE_MAX;
    segment = std::max<size_t>(segment, 1);
    std::vector<Group> groups;
    groups.reserve(count / segment + 1);
    for (size_t start = 0; start < count || groups.empty(); start += segment) {
        groups.emplace_back();
        Group& g = groups.back();
        g.end = std::min(count, start + segment);
        g.stats.add(symbols + start, g.end - start);
        g.bits = block_bits(g.stats);
        g.merge_gain = 0;
        g.next = kNone;
        if (groups.size() > 1) groups[groups.size() - 2].next = groups.size() - 1;
        if (g.end >= count) break;
    }
    auto gain = [&](size_t i) {
        const Group& a = groups[i];
        const Group& b = groups[a.next];
        BlockStats joined = a.stats;
        joined.add(b.stats);
        return static_cast<int64_t>(a.bits + b.bits) - static_cast<int64_t>(block_bits(joined));
    };
    // Merged groups stay in the vector and drop out of the chain.
    std::vector<size_t> prev(groups.size(), kNone);
    for (size_t i = 0; i + 1 < groups.size(); ++i) {
        groups[i].merge_gain = gain(i);
        prev[i + 1] = i;
    }
    while (true) {
        size_t best = kNone;
        for (size_t i = 0; i != kNone && groups[i].next != kNone; i = groups[i].next)
            if (best == kNone || groups[i].merge_gain > groups[best].merge_gain) best = i;
        if (best == kNone || groups[best].merge_gain <= -kBlockCostBits) break;
        Group& g = groups[best];
        const Group& absorbed = groups[g.next];
        g.stats.add(absorbed.stats);
        g.bits = static_cast<uint64_t>(static_cast<int64_t>(g.bits + absorbed.bits) - g.merge_gain);
        g.end = absorbed.end;
        g.next = absorbed.next;
        if (g.next != kNone) prev[g.next] = best;
        g.merge_gain = g.next != kNone ? gain(best) : 0;
        if (prev[best] != kNone) groups[prev[best]].merge_gain = gain(prev[best]);
    }
    std::vector<size_t> ends;
    for (size_t i = 0; i != kNone; i = groups[i].next) ends.push_back(groups[i].end);
    return ends;
}

void write_blocks(BitWriter& out, const std::vector<Symbol>& symbols, size_t segment, bool last) {
    std::vector<size_t> ends = split_blocks(symbols.data(), symbols.size(), segment);
    size_t start = 0;
    for (size_t b = 0; b < ends.size(); ++b) {
        write_block(out, symbols.data() + start, ends[b] - start, last && b + 1 == ends.size());
        start = ends[b];
    }
}

}  // namespace nax
