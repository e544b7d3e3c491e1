// Where blocks end.  Each block pays for a header (typically 40 to 90
// bytes) and gains codes fitted to its own symbols; the split decides by
// pricing both exactly, and charges each block what it costs the decoder.
#pragma once

#include <cstddef>
#include <vector>

#include "compress/bit_writer.h"
#include "compress/block_writer.h"

namespace nax {

// Cuts symbols[0..count) into runs of `segment` symbols, then merges
// neighbours, always the pair that saves the most bits, while a merge saves
// any or loses less than a block costs the decoder (block_split.cpp).
// Returns the end (exclusive symbol index) of each block; at least one
// block, also for no symbols.
std::vector<size_t> split_blocks(const Symbol* symbols, size_t count, size_t segment);

// Splits and writes the symbols; `last` marks the last block of the stream.
void write_blocks(BitWriter& out, const std::vector<Symbol>& symbols, size_t segment, bool last);

}  // namespace nax
