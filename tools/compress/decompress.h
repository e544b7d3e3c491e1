// Host-side decoding of a raw stream through the stub's own decoder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace nax {

enum class DecodeResult {
    ok,
    bad_stream,  // unpack rejected a block header
    truncated,   // the decoder wanted input past the stream's last byte
    stopped,     // the taker of the decoded bytes asked to stop
};

// Takes decoded bytes as they come; false to stop decoding.
using DecodedBytes = std::function<bool(const uint8_t* bytes, size_t count)>;

// Decodes `size` bytes of stream with `unpack`, handing them over at most
// `portion` bytes (1 to 16384) per ReadCallback call, and appends the
// decoded bytes to `out`.  Not reentrant: unpack's callbacks are plain
// functions, so the state lives in statics for the call's duration.
DecodeResult decompress(const uint8_t* data, size_t size, std::vector<uint8_t>& out, size_t portion = 16384);

// The same, handing the decoded bytes to `take` at most 32 KB at a time
// instead of keeping them: memory stays bounded whatever the stream
// decodes to.
DecodeResult decompress(const uint8_t* data, size_t size, const DecodedBytes& take, size_t portion = 16384);

}  // namespace nax
