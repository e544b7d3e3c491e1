// Host-side decoding of a raw stream through the stub's own decoder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace nax {

enum class DecodeResult {
    ok,
    bad_stream,  // unpack rejected a block header
    truncated,   // the decoder wanted input past the stream's last byte
};

// Decodes `size` bytes of stream with `unpack`, handing them over at most
// `portion` bytes (1 to 16384) per ReadCallback call, and appends the
// decoded bytes to `out`.  Not reentrant: unpack's callbacks are plain
// functions, so the state lives in statics for the call's duration.
DecodeResult decompress(const uint8_t* data, size_t size, std::vector<uint8_t>& out, size_t portion = 16384);

}  // namespace nax
