// Hash chains over the first kPrefix bytes (3 or 4) of each position: the
// match finder of the hash-chain levels.  Each position is linked to the
// previous one with the same hash; a search walks that chain newest first.
// Chains over 4 bytes hold only positions that can start a match of 4 or
// more, so a short walk finds longer matches; they find no 3-byte ones.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "compress/stream_format.h"
#include "compress/window.h"

namespace nax {

struct Match {
    int length = 0;
    int distance = 0;
};

template <int kPrefix>
class HashChains {
    static_assert(kPrefix == 3 || kPrefix == 4, "chains hash 3 or 4 bytes");

public:
    HashChains() : head_(size_t{1} << kHashBits, 0), prev_(stream::kWindowSize, 0) {}

    // Links position `pos`, whose bytes start at `at` (kPrefix of them
    // readable).
    void insert(const uint8_t* at, uint32_t pos) {
        uint32_t& head = head_[hash(at)];
        prev_[pos & kWindowMask] = head;
        head = pos;
    }

    // The longest match at `pos` longer than `best.length`, among the first
    // `depth` chain entries; stops early at `nice` bytes.  `max_length` is
    // at most the bytes left (and at least kPrefix), `best.length` at least
    // kPrefix - 1.
    Match find(const uint8_t* at, uint32_t pos, int max_length, int nice, int depth, Match best) const {
        nice = std::min(nice, max_length);
        if (best.length >= nice) return best;
        uint32_t node = head_[hash(at)];
        while (depth-- > 0) {
            uint32_t distance = pos - node;
            if (distance > static_cast<uint32_t>(stream::kMaxDistance) || distance == 0) break;
            const uint8_t* m = at - distance;
            // The byte that would make the match longer decides first.
            if (m[best.length] == at[best.length] && m[0] == at[0] && m[1] == at[1]) {
                int len = match_length(m, at, 2, max_length);
                if (len > best.length) {
                    best = Match{len, static_cast<int>(distance)};
                    if (len >= nice) break;
                }
            }
            node = prev_[node & kWindowMask];
        }
        return best;
    }

    void rebase(uint32_t step) {
        rebase_table(head_.data(), head_.size(), step);
        rebase_table(prev_.data(), prev_.size(), step);
    }

private:
    static constexpr int kHashBits = 16;
    static constexpr uint32_t kWindowMask = stream::kWindowSize - 1;

    static uint32_t hash(const uint8_t* at) {
        if constexpr (kPrefix == 4) return hash4(at, kHashBits);
        return hash3(at, kHashBits);
    }

    std::vector<uint32_t> head_;
    std::vector<uint32_t> prev_;
};

}  // namespace nax
