// Binary trees over 4-byte hashes, plus a table of the newest position per
// 3-byte hash: the match finder of the best levels.
//
// Every hash bucket is a binary search tree of the window's positions
// ordered by the bytes that follow them, the newest position at its root.
// Inserting a position walks down from the root and re-hangs the nodes met
// on either side of the new one, which finds on the way the longest match
// for every length and keeps the tree sorted.  Unlike chains, a walk of a
// few dozen nodes finds matches that hash chains need thousands of steps
// for on repetitive data.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "compress/stream_format.h"
#include "compress/window.h"

namespace nax {

// A match found at one position: `length` bytes at `distance`.
struct FoundMatch {
    uint16_t length;
    uint16_t distance;
};

class BinaryTrees {
public:
    BinaryTrees()
        : head3_(size_t{1} << kHash3Bits, 0), head4_(size_t{1} << kHash4Bits, 0), child_(2 * stream::kWindowSize, 0) {}

    // Inserts position `pos` (bytes at `at`, `max_length` of them left, at
    // most 256) and, when `out` is given, stores there the matches found in
    // ascending length, each the closest found for its length; returns
    // their number (at most kMaxMatchesPerPosition).  The walk visits at
    // most `depth` nodes and stops at a match of `nice` bytes.
    int find(const uint8_t* at, uint32_t pos, int max_length, int nice, int depth, FoundMatch* out) {
        int count = 0;
        if (max_length < stream::kMinMatch) return 0;
        int best = stream::kMinMatch - 1;
        uint32_t& head3 = head3_[hash3(at, kHash3Bits)];
        uint32_t candidate = head3;
        head3 = pos;
        uint32_t distance = pos - candidate;
        if (distance <= static_cast<uint32_t>(stream::kMaxDistance) && distance != 0) {
            const uint8_t* m = at - distance;
            if (m[0] == at[0] && m[1] == at[1] && m[2] == at[2]) {
                best = stream::kMinMatch;
                if (out) out[count++] = FoundMatch{static_cast<uint16_t>(best), static_cast<uint16_t>(distance)};
            }
        }
        if (max_length < 4) return count;

        nice = std::min(nice, max_length);
        uint32_t& head4 = head4_[hash4(at, kHash4Bits)];
        uint32_t node = head4;
        head4 = pos;
        uint32_t* pending_lt = &child_[2 * (pos & kWindowMask)];
        uint32_t* pending_gt = pending_lt + 1;
        int lt_len = 0, gt_len = 0;
        while (true) {
            distance = pos - node;
            if (distance > static_cast<uint32_t>(stream::kMaxDistance) || distance == 0 || depth-- <= 0) {
                *pending_lt = 0;
                *pending_gt = 0;
                break;
            }
            const uint8_t* m = at - distance;
            uint32_t* children = &child_[2 * (node & kWindowMask)];
            int len = std::min(lt_len, gt_len);
            if (m[len] == at[len]) {
                len = match_length(m, at, len + 1, max_length);
                if (len > best) {
                    best = len;
                    if (out) out[count++] = FoundMatch{static_cast<uint16_t>(len), static_cast<uint16_t>(distance)};
                }
                if (len >= nice) {
                    // The node's subtrees take its place under the new root.
                    *pending_lt = children[0];
                    *pending_gt = children[1];
                    break;
                }
            }
            if (m[len] < at[len]) {
                *pending_lt = node;
                pending_lt = &children[1];
                lt_len = len;
                node = children[1];
            } else {
                *pending_gt = node;
                pending_gt = &children[0];
                gt_len = len;
                node = children[0];
            }
        }
        return count;
    }

    // Empties the trees: positions start afresh from any number.
    void clear() {
        std::fill(head3_.begin(), head3_.end(), 0);
        std::fill(head4_.begin(), head4_.end(), 0);
        std::fill(child_.begin(), child_.end(), 0);
    }

    // Lengths strictly ascend from 3 to at most 256.
    static constexpr int kMaxMatchesPerPosition = stream::kMaxMatch - stream::kMinMatch + 1;

private:
    static constexpr int kHash3Bits = 15;
    static constexpr int kHash4Bits = 17;
    static constexpr uint32_t kWindowMask = stream::kWindowSize - 1;

    std::vector<uint32_t> head3_;
    std::vector<uint32_t> head4_;
    std::vector<uint32_t> child_;  // per window slot: subtree of smaller, then of greater strings
};

}  // namespace nax
