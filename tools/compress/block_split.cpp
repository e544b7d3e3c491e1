#include "compress/block_split.h"

#include <algorithm>
#include <cstdint>

namespace nax {
namespace {

// Every block costs the decoder its header and the building of its tables,
// so two neighbours are merged unless keeping them apart saves more than
// this.  Measured at level 9 on the benchmark's sets, when a block cost the
// host decoder some 30,000 cycles (the time of 3 to 4 KB of output): 512
// bits made decoding 11 to 13% faster for 0.14 to 0.27% more bytes; 1000
// bits 14 to 18% for 0.3 to 0.55%.  A block now costs it some 7,000 to
// 10,000 cycles, about 2 KB of output.  Since then, on binaries, 1,024 bits
// gave 0.35% more bytes and no speed, 2,048 bits 0.9% more bytes for 3%;
// 768 made the text set larger than the benchmark's zopfli figure.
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
    // Merged groups stay in the vector and drop out of the chain.  The
    // candidates wait in a heap, the largest gain on top and of equal gains
    // the first in the chain; an entry whose group has merged or changed
    // its gain since is stale and skipped.
    struct Candidate {
        int64_t gain;
        size_t group;
        uint32_t version;
    };
    auto below = [](const Candidate& a, const Candidate& b) {
        return a.gain != b.gain ? a.gain < b.gain : a.group > b.group;
    };
    std::vector<Candidate> heap;
    heap.reserve(groups.size());
    std::vector<uint32_t> version(groups.size(), 0);
    auto offer = [&](size_t i) {
        groups[i].merge_gain = gain(i);
        heap.push_back(Candidate{groups[i].merge_gain, i, ++version[i]});
        std::push_heap(heap.begin(), heap.end(), below);
    };
    std::vector<size_t> prev(groups.size(), kNone);
    for (size_t i = 0; i + 1 < groups.size(); ++i) {
        offer(i);
        prev[i + 1] = i;
    }
    while (!heap.empty()) {
        const Candidate top = heap.front();
        std::pop_heap(heap.begin(), heap.end(), below);
        heap.pop_back();
        if (top.version != version[top.group]) continue;
        if (top.gain <= -kBlockCostBits) break;
        const size_t best = top.group;
        Group& g = groups[best];
        const Group& absorbed = groups[g.next];
        ++version[g.next];  // its own candidate, if any, goes stale
        g.stats.add(absorbed.stats);
        g.bits = static_cast<uint64_t>(static_cast<int64_t>(g.bits + absorbed.bits) - g.merge_gain);
        g.end = absorbed.end;
        g.next = absorbed.next;
        if (g.next != kNone) {
            prev[g.next] = best;
            offer(best);
        } else {
            g.merge_gain = 0;
            ++version[best];
        }
        if (prev[best] != kNone) offer(prev[best]);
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
