// Huffman code lengths limited in depth, and the codes the decoder derives
// from them.
#pragma once

#include <cstdint>

namespace nax {

// Fills lengths[0..n) with the lengths of a complete prefix code that is
// optimal for `freq` among codes no longer than `limit` bits; unused
// symbols get 0.  Requires at least two symbols with a nonzero frequency
// and 2^limit >= their number.  Ties break on the symbol number, so the
// result depends only on the input.
void build_code_lengths(const uint32_t* freq, int n, int limit, uint8_t* lengths);

// The same for one set of counts under several limits, sorting the
// symbols and building the unlimited code once.
class CodeLengths {
public:
    static constexpr int kMaxSymbols = 512;

    // `freq` must outlive the object; n <= kMaxSymbols.
    CodeLengths(const uint32_t* freq, int n);
    void build(int limit, uint8_t* lengths) const;

private:
    const uint32_t* freq_;
    int n_;
    int used_;
    int longest_;  // of the unlimited code
    int order_[kMaxSymbols];
    uint8_t unlimited_[kMaxSymbols];
};

// The decoder's code for each symbol, bit-reversed so that BitWriter::put
// sends it most significant bit first.  Within one length the highest
// symbol gets the smallest value.
void build_codes(const uint8_t* lengths, int n, uint16_t* codes);

}  // namespace nax
