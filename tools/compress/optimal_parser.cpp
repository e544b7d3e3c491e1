// Near-optimal parsing over binary trees.
//
// The match finder stores, for every position of a chunk, the closest match
// of every length it found.  A parse is then a shortest path from the
// chunk's first byte to its last, each step a literal or a match of any
// length up to one found, priced in bits by the codes of the previous
// parse; a few rounds settle the codes and the path on each other.  The
// chunk's path is then split into blocks, and each block is parsed again
// with prices from its own codes before it is written.
//
// No block spans a chunk, and each chunk is coded from its own bytes and
// the window before it alone: its match finder starts empty and takes in
// the 32 KB in front of the chunk first.  Chunks are thus coded side by
// side on as many threads as asked, each into a bit buffer of its own, and
// the buffers join one behind the other, bit for bit.  The stream is the
// same for any number of threads.
#include <algorithm>
#include <cmath>
#include <deque>
#include <memory>
#include <vector>

#include "compress/binary_trees.h"
#include "compress/block_split.h"
#include "compress/input_window.h"
#include "compress/ordered_workers.h"
#include "compress/parsers.h"

namespace nax {
namespace {

using namespace stream;

// Prices are in sixteenths of a bit.
constexpr uint32_t kBitPrice = 16;
// Price of a symbol with no code yet in the model: about what a symbol
// seen once in a block of tens of thousands gets.
constexpr uint32_t kUnusedPrice = 15 * kBitPrice;

struct CostModel {
    uint32_t literal[256];
    uint32_t slot[16];  // slot code plus its extra bits
    uint32_t length[kLengthSymbols];
};

// The prices a block's statistics give.  A chunk's rounds price each
// symbol at its share of the symbols (-log2 of it, in fractions of a bit),
// which lets the path settle on codes closer to what the data hold; the
// block's own rounds price it at its code length, what it will be written
// with.  On the benchmark sets the shares took 0.16% off text at level 9
// and a little off the others.
enum class Pricing { kShares, kCodeLengths };

void model_from(const BlockStats& stats, Pricing pricing, CostModel* model) {
    uint32_t literal_slot[kLiteralSlotSymbols], length[kLengthSymbols];
    if (pricing == Pricing::kCodeLengths) {
        BlockCode code;
        choose_code(stats, &code);
        auto price = [](uint8_t bits) { return bits != 0 ? bits * kBitPrice : kUnusedPrice; };
        for (int s = 0; s < kLiteralSlotSymbols; ++s) literal_slot[s] = price(code.litslot[s]);
        for (int s = 0; s < kLengthSymbols; ++s) length[s] = price(code.length[s]);
    } else {
        auto prices = [](const uint32_t* counts, int n, uint32_t* out) {
            double total = 0;
            for (int s = 0; s < n; ++s) total += counts[s];
            for (int s = 0; s < n; ++s) {
                // No code is shorter than a bit.
                const double bits = counts[s] == 0 ? 0 : std::max(1.0, -std::log2(counts[s] / total));
                out[s] = counts[s] == 0 ? kUnusedPrice : static_cast<uint32_t>(std::lround(bits * kBitPrice));
            }
        };
        prices(stats.litslot, kLiteralSlotSymbols, literal_slot);
        prices(stats.length, kLengthSymbols, length);
    }
    for (int s = 0; s < 256; ++s) model->literal[s] = literal_slot[s];
    for (int s = 0; s < 16; ++s)
        model->slot[s] = literal_slot[kSlotBase + s] + static_cast<uint32_t>(slot_extra_bits(s)) * kBitPrice;
    for (int s = 0; s < kLengthSymbols; ++s) model->length[s] = length[s];
}

class ChunkParser {
public:
    explicit ChunkParser(const OptimalParams& params) : params_(params) {}

    // Finds the matches of every position in [start, end) of `buffer`,
    // which holds `size` bytes.
    void find_matches(BinaryTrees& trees, const uint8_t* buffer, uint32_t base, size_t start, size_t end,
                      size_t size) {
        buffer_ = buffer;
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
    const OptimalParams& params_;
    const uint8_t* buffer_ = nullptr;
    size_t start_ = 0, end_ = 0;
    size_t skip_until_ = 0;
    std::vector<uint32_t> first_;  // per position, its first entry in cache_
    std::vector<FoundMatch> cache_;
    std::vector<uint32_t> cost_;    // price from a position to the range's end
    std::vector<uint32_t> choice_;  // length << 16 | distance, 0 for a literal
};

size_t symbol_bytes(Symbol s) { return s.distance == 0 ? 1 : s.length; }

// One chunk and what its coding needs: the window in front of it and the
// bytes that matches near its end may reach.
struct Chunk {
    std::vector<uint8_t> bytes;
    size_t start = 0, end = 0;  // the chunk in `bytes`; what lies before primes the match finder
    bool last = false;          // its last block ends the stream
};

// The bytes held ahead of a chunk's end: a match found at its last
// position, and one more to learn whether the input goes on.
constexpr size_t kBeyondChunk = kMaxMatch + 1;

// A worker's own match finder and parser, used for one chunk after another.
class ChunkCoder {
public:
    explicit ChunkCoder(const OptimalParams& params) : params_(params), parser_(params) {}

    // Codes `chunk` into `out` as whole blocks.
    void code(const Chunk& chunk, BitWriter& out) {
        const uint8_t* buffer = chunk.bytes.data();
        const size_t size = chunk.bytes.size();
        const uint32_t base = kPositionBase;
        trees_.clear();
        for (size_t i = 0; i < chunk.start; ++i)
            trees_.find(buffer + i, static_cast<uint32_t>(i) + base,
                        static_cast<int>(std::min<size_t>(kMaxMatch, size - i)), params_.nice, params_.depth, nullptr);
        const size_t start = chunk.start, end = chunk.end;
        parser_.find_matches(trees_, buffer, base, start, end, size);
        symbols_.clear();
        parser_.parse_greedy(symbols_);
        for (int pass = 0; pass < params_.passes; ++pass) {
            BlockStats stats;
            stats.add(symbols_.data(), symbols_.size());
            model_from(stats, Pricing::kShares, &model_);
            symbols_.clear();
            parser_.parse(start, end, model_, symbols_);
        }
        std::vector<size_t> ends = split_blocks(symbols_.data(), symbols_.size(), params_.segment);
        size_t from = 0, a = start;
        for (size_t e = 0; e < ends.size(); ++e) {
            size_t b = a;
            for (size_t k = from; k < ends[e]; ++k) b += symbol_bytes(symbols_[k]);
            block_.assign(symbols_.begin() + static_cast<std::ptrdiff_t>(from),
                          symbols_.begin() + static_cast<std::ptrdiff_t>(ends[e]));
            for (int pass = 0; pass < params_.block_passes; ++pass) {
                BlockStats stats;
                stats.add(block_.data(), block_.size());
                model_from(stats, Pricing::kCodeLengths, &model_);
                block_.clear();
                parser_.parse(a, b, model_, block_);
            }
            write_block(out, block_.data(), block_.size(), chunk.last && e + 1 == ends.size());
            from = ends[e];
            a = b;
        }
    }

private:
    const OptimalParams& params_;
    BinaryTrees trees_;
    ChunkParser parser_;
    CostModel model_;
    std::vector<Symbol> symbols_, block_;
};

}  // namespace

// A worker holds some 20 MB while it codes a chunk, most of it the
// chunk's matches; five of them keep the compressor under 128 MB however
// many processors there are.  More would not change the stream.
constexpr int kMostWorkers = 5;

// The last two chunks' worth of input is coded in chunks of half the size:
// the workers then run out of work at nearly the same time, instead of
// all but one or two waiting for a whole chunk at the end.  It costs a few
// bytes a cut.  The window reads that far ahead to see where the input ends.
constexpr size_t kTailChunks = 2;

void compress_optimal(ByteSource& source, const OptimalParams& params, int threads, StreamWriter& out) {
    threads = std::clamp(threads, 1, kMostWorkers);
    const size_t lookahead = kTailChunks * params.chunk_bytes + kBeyondChunk;
    InputWindow window(source, kMaxDistance, kMaxDistance + lookahead);
    // The coders outlive the workers that use them.
    std::vector<std::unique_ptr<ChunkCoder>> coders(static_cast<size_t>(std::max(threads, 1)));
    OrderedWorkers workers(threads);
    // Coded chunks waiting their turn, in order.  Twice as many chunks as
    // workers in hand keeps every worker busy while the oldest is waited for.
    std::deque<std::shared_ptr<BitWriter>> coded;
    const size_t most_pending = 2 * static_cast<size_t>(workers.threads());
    auto write_oldest = [&] {
        workers.wait_oldest();
        out.bits().append(*coded.front());
        coded.pop_front();
        out.drain();
    };

    size_t start = kZeroPrefix;
    bool last = false;
    while (!last) {
        const size_t held = window.fill_to(start + lookahead, start);
        // fill_to stops short only where the input ends.
        const bool tail = held < start + lookahead;
        const size_t end = std::min(held, start + (tail ? params.chunk_bytes / 2 : params.chunk_bytes));
        last = end == held;
        auto chunk = std::make_shared<Chunk>();
        const size_t first = start > static_cast<size_t>(kMaxDistance) ? start - kMaxDistance : 0;
        const size_t through = std::min(held, end + kMaxMatch);
        chunk->bytes.assign(window.at(first), window.at(first) + (through - first));
        chunk->start = start - first;
        chunk->end = end - first;
        chunk->last = last;
        auto bits = std::make_shared<BitWriter>();
        coded.push_back(bits);
        workers.submit([&coders, &params, chunk, bits](int worker) {
            std::unique_ptr<ChunkCoder>& coder = coders[static_cast<size_t>(worker)];
            if (!coder) coder = std::make_unique<ChunkCoder>(params);
            coder->code(*chunk, *bits);
        });
        while (workers.pending() >= most_pending) write_oldest();
        start = end;
    }
    while (workers.pending() > 0) write_oldest();
}

}  // namespace nax
