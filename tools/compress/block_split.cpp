#include "compress/block_split.h"

#include <algorithm>
#include <cstdint>

namespace nax {

std::vector<size_t> split_blocks(const Symbol* symbols, size_t count, size_t segment) {
    struct Group {
        size_t end;
        BlockStats stats;
        uint64_t bits;
        int64_t merge_gain;  // bits saved by merging with the next group
    };
    segment = std::max<size_t>(segment, 1);
    std::vector<Group> groups;
    for (size_t start = 0; start < count || groups.empty(); start += segment) {
        Group g;
        g.end = std::min(count, start + segment);
        g.stats.add(symbols + start, g.end - start);
        g.bits = block_bits(g.stats);
        g.merge_gain = 0;
        groups.push_back(g);
        if (g.end >= count) break;
    }
    auto gain = [&](size_t i) {
        BlockStats joined = groups[i].stats;
        joined.add(groups[i + 1].stats);
        return static_cast<int64_t>(groups[i].bits + groups[i + 1].bits) - static_cast<int64_t>(block_bits(joined));
    };
    for (size_t i = 0; i + 1 < groups.size(); ++i) groups[i].merge_gain = gain(i);
    while (groups.size() > 1) {
        size_t best = 0;
        for (size_t i = 1; i + 1 < groups.size(); ++i)
            if (groups[i].merge_gain > groups[best].merge_gain) best = i;
        if (groups[best].merge_gain <= 0) break;
        Group& g = groups[best];
        g.stats.add(groups[best + 1].stats);
        g.bits = g.bits + groups[best + 1].bits - static_cast<uint64_t>(g.merge_gain);
        g.end = groups[best + 1].end;
        groups.erase(groups.begin() + static_cast<std::ptrdiff_t>(best) + 1);
        g.merge_gain = 0;
        if (best + 1 < groups.size()) groups[best].merge_gain = gain(best);
        if (best > 0) groups[best - 1].merge_gain = gain(best - 1);
    }
    std::vector<size_t> ends;
    for (const Group& g : groups) ends.push_back(g.end);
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
