// The compression strategies behind the levels.  Each reads the input from
// `source` through a window of bounded size and writes all blocks of the
// stream to `out`, the last one marked, handing whole bytes to its sink as
// it goes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "compress/bit_writer.h"
#include "compress/byte_io.h"

namespace nax {

struct LazyParams {
    int depth;             // hash-chain entries searched per position
    int nice;              // a match this long ends the search
    int lazy_until;        // look one byte ahead while the match is shorter; 0: greedy
    int max_insert;        // positions inside longer matches are not hashed; 256: all are
    int min_match;         // 3 or 4: the shortest match taken, and the bytes the chains hash
    int far_length3;       // a 3-byte match farther than this costs more than 3 literals
    size_t chunk_symbols;  // symbols gathered before the blocks are chosen
    size_t segment;        // finest block the split considers, in symbols
};

void compress_lazy(ByteSource& source, const LazyParams& params, StreamWriter& out);

struct OptimalParams {
    int depth;           // binary-tree nodes visited per position
    int nice;            // a match this long ends the walk and skips its bytes
    int passes;          // parse passes over a chunk, each priced by the one before
    int block_passes;    // further passes per block, priced by that block alone
    size_t chunk_bytes;  // input parsed together
    size_t segment;      // finest block the split considers, in symbols
};

// Codes chunks on up to `threads` threads at once, five at most; the
// stream does not depend on their number.
void compress_optimal(ByteSource& source, const OptimalParams& params, int threads, StreamWriter& out);

}  // namespace nax
