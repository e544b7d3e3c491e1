// Near-optimal parsing over binary trees.
//
// The match finder stores, for every position of a chunk, the closest match
// of every length it found.  A parse is then a shortest path from the
// chunk's first byte to its last, each step a literal or a match of any
// length up to one found, priced in bits by the codes of the previous
// parse; a few rounds settle the codes and the path on each other.  The
// chunk's path is then split into blocks, and each block is parsed again
// with prices from its own codes before it is written.
#include <algorithm>
#include <vector>

#include "compress/binary_trees.h"
#include "compress/block_split.h"
#include "compress/parsers.h"

namespace nax {
namespace {

using namespace stream;

// Price of a symbol with no code yet in the model: about what a symbol
// seen once in a block of tens of thousands gets.
constexpr uint32_t kUnusedBits = 15;

struct CostModel {
    uint32_t literal[256];
    uint32_t slot[16];  // slot code plus its extra bits
    uint32_t length[kLengthSymbols];
};

void model_from(const BlockStats& stats, CostModel* model) {
    BlockCode code;
    choose_code(stats, &code);
    auto bits = [](uint8_t len) { return len != 0 ? uint32_t{len} : kUnusedBits; };
    for (int s = 0; s < 256; ++s) model->literal[s] = bits(code.litslot[s]);
    for (int s = 0; s < 16; ++s)
        model->slot[s] = bits(code.litslot[kSlotBase + s]) + static_cast<uint32_t>(slot_extra_bits(s));
    for (int s = 0; s < kLengthSymbols; ++s) model->length[s] = bits(code.length[s]);
}

class ChunkParser {
public:
    ChunkParser(const uint8_t* buffer, const OptimalParams& params) : buffer_(buffer), params_(params) {}

    // Finds the matches of every position in [start, end); `size` is the
    // whole buffer's.
    void find_matches(BinaryTrees& trees, uint32_t base, size_t start, size_t end, size_t size) {
        start_ = start;
        end_ = end;
        first_.assign(end - start + 1, 0);
        cache_.clear();
        // A long match that ran past the previous chunk's end was cut there,
        // so the bytes behind it need their own matches here.
        skip_until_ = start;
        FoundMatch found[BinaryTrees::kMaxMatchesPerPosition];
        for (size_t i = start; i < end; ++i) {
            first_[i - start] = static_cast<uint32_t>(cache_.size());
            int max_length = static_cast<int>(std::min<size_t>(kMaxMatch, size - i));
            uint32_t pos = static_cast<uint32_t>(i) + base;
            if (i < skip_until_) {
                trees.find(buffer_ + i, pos, max_length, params_.nice, params_.depth, nullptr);
                continue;
            }
            int count = trees.find(buffer_ + i, pos, max_length, params_.nice, params_.depth, found);
            cache_.insert(cache_.end(), found, found + count);
            // After a match as long as `nice`, the bytes it covers are only
            // inserted: a parse all but always takes that match, and this
            // keeps long runs from costing a full search per byte.
            if (count > 0 && found[count - 1].length >= params_.nice) skip_until_ = i + found[count - 1].length;
        }
        first_[end - start] = static_cast<uint32_t>(cache_.size());
    }

    // The cheapest path through [a, b) (inside the chunk) under `model`.
    void parse(size_t a, size_t b, const CostModel& model, std::vector<Symbol>& out) {
        size_t n = b - a;
        cost_.resize(n + 1);
        choice_.resize(n + 1);
        cost_[n] = 0;
        for (size_t k = n; k-- > 0;) {
            size_t i = a + k;
            uint32_t best = model.literal[buffer_[i]] + cost_[k + 1];
            uint32_t chosen = 0;
            int limit = static_cast<int>(std::min<size_t>(kMaxMatch, n - k));
            int done = kMinMatch - 1;
            for (uint32_t m = first_[i - start_]; m < first_[i - start_ + 1]; ++m) {
                int length = std::min<int>(cache_[m].length, limit);
                if (length <= done) continue;
                int distance = cache_[m].distance;
                uint32_t slot_cost = model.slot[distance_slot(distance)];
                // The cheapest length first, in a loop the compiler can
                // vectorise; the length itself is looked for only when it
                // beats the best so far, which is rare.
                const uint32_t* len_cost = model.length + (done + 1 - kMinMatch);
                const uint32_t* rest = cost_.data() + k + static_cast<size_t>(done + 1);
                const int count = length - done;
                uint32_t cheapest = UINT32_MAX;
                for (int j = 0; j < count; ++j) cheapest = std::min(cheapest, len_cost[j] + rest[j]);
                if (slot_cost + cheapest < best) {
                    best = slot_cost + cheapest;
                    int j = 0;
                    while (len_cost[j] + rest[j] != cheapest) ++j;
                    chosen = static_cast<uint32_t>(done + 1 + j) << 16 | static_cast<uint32_t>(distance);
                }
                done = length;
            }
            cost_[k] = best;
            choice_[k] = chosen;
        }
        for (size_t k = 0; k < n;) {
            uint32_t c = choice_[k];
            if (c == 0) {
                out.push_back(literal_symbol(buffer_[a + k]));
                ++k;
            } else {
                out.push_back(match_symbol(static_cast<int>(c >> 16), static_cast<int>(c & 0xFFFF)));
                k += c >> 16;
            }
        }
    }

    // The longest match at every position: the first parse's prices.
    void parse_greedy(std::vector<Symbol>& out) {
        for (size_t i = start_; i < end_;) {
            uint32_t first = first_[i - start_], last = first_[i - start_ + 1];
            int length = 0;
            if (last > first) length = std::min<int>(cache_[last - 1].length, static_cast<int>(end_ - i));
            if (length >= kMinMatch) {
                out.push_back(match_symbol(length, cache_[last - 1].distance));
                i += static_cast<size_t>(length);
            } else {
                out.push_back(literal_symbol(buffer_[i]));
                ++i;
            }
        }
    }

private:
    const uint8_t* buffer_;
    const OptimalParams& params_;
    size_t start_ = 0, end_ = 0;
    size_t skip_until_ = 0;
    std::vector<uint32_t> first_;  // per position, its first entry in cache_
    std::vector<FoundMatch> cache_;
    std::vector<uint32_t> cost_;    // bits from a position to the range's end
    std::vector<uint32_t> choice_;  // length << 16 | distance, 0 for a literal
};

size_t symbol_bytes(Symbol s) { return s.distance == 0 ? 1 : s.length; }

}  // namespace

void compress_optimal(const uint8_t* buffer, size_t size, const OptimalParams& params, BitWriter& out) {
    BinaryTrees trees;
    ChunkParser parser(buffer, params);
    uint32_t base = kPositionBase;
    // The zero bytes before the stream go into the trees first.
    for (size_t i = 0; i < kZeroPrefix; ++i)
        trees.find(buffer + i, static_cast<uint32_t>(i) + base, static_cast<int>(std::min<size_t>(kMaxMatch, size - i)),
                   params.nice, params.depth, nullptr);

    std::vector<Symbol> symbols, block;
    CostModel model;
    size_t start = kZeroPrefix;
    do {
        if (static_cast<uint32_t>(start) + base >= kRebaseLimit) {
            trees.rebase(kRebaseStep);
            base -= kRebaseStep;
        }
        size_t end = std::min(size, start + params.chunk_bytes);
        parser.find_matches(trees, base, start, end, size);
        symbols.clear();
        parser.parse_greedy(symbols);
        for (int pass = 0; pass < params.passes; ++pass) {
            BlockStats stats;
            stats.add(symbols.data(), symbols.size());
            model_from(stats, &model);
            symbols.clear();
            parser.parse(start, end, model, symbols);
        }
        std::vector<size_t> ends = split_blocks(symbols.data(), symbols.size(), params.segment);
        size_t from = 0, a = start;
        for (size_t e = 0; e < ends.size(); ++e) {
            size_t b = a;
            for (size_t k = from; k < ends[e]; ++k) b += symbol_bytes(symbols[k]);
            block.assign(symbols.begin() + static_cast<std::ptrdiff_t>(from),
                         symbols.begin() + static_cast<std::ptrdiff_t>(ends[e]));
            for (int pass = 0; pass < params.block_passes; ++pass) {
                BlockStats stats;
                stats.add(block.data(), block.size());
                model_from(stats, &model);
                block.clear();
                parser.parse(a, b, model, block);
            }
            write_block(out, block.data(), block.size(), end == size && e + 1 == ends.size());
            from = ends[e];
            a = b;
        }
        start = end;
    } while (start < size);
}

}  // namespace nax
