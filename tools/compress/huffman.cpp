#include "compress/huffman.h"

#include <algorithm>
#include <vector>

namespace nax {
namespace {

constexpr int kMaxSymbols = CodeLengths::kMaxSymbols;

// Used symbols in ascending order of frequency, then of symbol number.
// The block split asks for thousands of codes a chunk, so this is a radix
// sort by the frequency's bytes, low byte first: each pass is stable, and
// the symbols go in in ascending order.  Passes over a byte that is the
// same in every frequency are skipped.
int sorted_symbols(const uint32_t* freq, int n, int* order) {
    int buffer[2][kMaxSymbols];
    int used = 0;
    uint32_t any = 0, all = UINT32_MAX;
    for (int s = 0; s < n; ++s) {
        // Unused symbols are overwritten by the next one: no branch to
        // mispredict.
        buffer[0][used] = s;
        used += freq[s] != 0;
        any |= freq[s];
        all &= freq[s] != 0 ? freq[s] : UINT32_MAX;
    }
    int* from = buffer[0];
    int* to = buffer[1];
    for (int shift = 0; shift < 32; shift += 8) {
        if ((((any ^ all) >> shift) & 0xFF) == 0) continue;  // one value of this byte throughout
        uint16_t start[257] = {};
        for (int i = 0; i < used; ++i) ++start[((freq[from[i]] >> shift) & 0xFF) + 1];
        for (int b = 1; b < 257; ++b) start[b] = static_cast<uint16_t>(start[b] + start[b - 1]);
        for (int i = 0; i < used; ++i) to[start[(freq[from[i]] >> shift) & 0xFF]++] = from[i];
        std::swap(from, to);
    }
    std::copy(from, from + used, order);
    return used;
}

// Plain Huffman with the two-queue method; returns the longest length.
int huffman_lengths(const uint32_t* freq, const int* order, int used, uint8_t* lengths) {
    uint64_t weight[2 * kMaxSymbols];
    int parent[2 * kMaxSymbols];
    // Nodes 0..used-1 are the leaves in sorted order; internal nodes follow
    // in creation order, which is also ascending weight.
    for (int i = 0; i < used; ++i) weight[i] = freq[order[i]];
    int next_leaf = 0, next_internal = used, created = used;
    auto take = [&]() {
        if (next_leaf < used && (next_internal == created || weight[next_leaf] <= weight[next_internal]))
            return next_leaf++;
        return next_internal++;
    };
    while (created < 2 * used - 1) {
        int a = take();
        int b = take();
        weight[created] = weight[a] + weight[b];
        parent[a] = parent[b] = created;
        ++created;
    }
    int depth[2 * kMaxSymbols];
    int root = created - 1;
    depth[root] = 0;
    int longest = 0;
    for (int i = root - 1; i >= 0; --i) {
        depth[i] = depth[parent[i]] + 1;
        if (i < used) {
            lengths[order[i]] = static_cast<uint8_t>(depth[i]);
            longest = std::max(longest, depth[i]);
        }
    }
    return longest;
}

// Package-merge: the optimal code under the depth limit.
void package_merge(const uint32_t* freq, const int* order, int used, int limit, uint8_t* lengths) {
    struct Node {
        uint64_t weight;
        int left, right;  // left < 0: a leaf for symbol `right`
    };
    // Scratch kept from call to call: the block split asks for thousands
    // of codes.
    thread_local std::vector<Node> nodes;
    thread_local std::vector<int> leaves, list, merged, stack;
    nodes.clear();
    nodes.reserve(static_cast<size_t>(used) * static_cast<size_t>(limit) * 2);
    leaves.resize(static_cast<size_t>(used));
    for (int i = 0; i < used; ++i) {
        leaves[i] = static_cast<int>(nodes.size());
        nodes.push_back({freq[order[i]], -1, order[i]});
    }
    list = leaves;
    for (int level = 1; level < limit; ++level) {
        merged.clear();
        size_t leaf = 0, pair = 0;
        while (leaf < leaves.size() || pair + 1 < list.size()) {
            bool take_leaf = pair + 1 >= list.size();
            uint64_t package = 0;
            if (!take_leaf) {
                package = nodes[list[pair]].weight + nodes[list[pair + 1]].weight;
                take_leaf = leaf < leaves.size() && nodes[leaves[leaf]].weight <= package;
            }
            if (take_leaf) {
                merged.push_back(leaves[leaf++]);
            } else {
                merged.push_back(static_cast<int>(nodes.size()));
                nodes.push_back({package, list[pair], list[pair + 1]});
                pair += 2;
            }
        }
        list.swap(merged);
    }
    for (int i = 0; i < used; ++i) lengths[order[i]] = 0;
    stack.assign(list.begin(), list.begin() + (2 * used - 2));
    while (!stack.empty()) {
        const Node& node = nodes[stack.back()];
        stack.pop_back();
        if (node.left < 0) {
            ++lengths[node.right];
        } else {
            stack.push_back(node.left);
            stack.push_back(node.right);
        }
    }
}

}  // namespace

CodeLengths::CodeLengths(const uint32_t* freq, int n) : freq_(freq), n_(n) {
    std::fill(unlimited_, unlimited_ + n, uint8_t{0});
    used_ = sorted_symbols(freq, n, order_);
    longest_ = huffman_lengths(freq, order_, used_, unlimited_);
}

void CodeLengths::build(int limit, uint8_t* lengths) const {
    std::copy(unlimited_, unlimited_ + n_, lengths);
    if (longest_ > limit) package_merge(freq_, order_, used_, limit, lengths);
}

void build_code_lengths(const uint32_t* freq, int n, int limit, uint8_t* lengths) {
    CodeLengths(freq, n).build(limit, lengths);
}

void build_codes(const uint8_t* lengths, int n, uint16_t* codes) {
    int count[17] = {};
    for (int s = 0; s < n; ++s)
        if (lengths[s] >= 1 && lengths[s] <= 16) ++count[lengths[s]];
    uint32_t next_code[17] = {};
    for (int len = 2; len <= 16; ++len)
        next_code[len] = 2 * (next_code[len - 1] + static_cast<uint32_t>(count[len - 1]));
    for (int s = n - 1; s >= 0; --s) {
        int len = lengths[s];
        codes[s] = 0;
        if (len < 1 || len > 16) continue;
        uint32_t code = next_code[len]++;
        uint32_t reversed = 0;
        for (int b = 0; b < len; ++b) reversed |= ((code >> b) & 1u) << (len - 1 - b);
        codes[s] = static_cast<uint16_t>(reversed);
    }
}

}  // namespace nax
