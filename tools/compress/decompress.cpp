/*
 * Decodes a stream held in memory by running unpack with two callbacks, one copying input into its
 * buffer, the other passing its output to the caller's function. The callbacks get no context
 * argument, so they reach the call's Session through g_session, which must be set before unpack
 * runs. The flags they leave there outrank unpack's own result.
 */
#include "compress/decompress.h"

#include <algorithm>
#include <cstring>

#include "decoder/unpack.h"
#include "platform/far.h"

namespace nax {
namespace {

constexpr size_t kWorkAreaSize = 65536;
constexpr size_t kReadCapacity = 16384;

struct Session {
    const uint8_t* next;
    const uint8_t* end;
    size_t portion;
    bool ran_dry;
    const DecodedBytes* take;
    bool stopped;
};
Session* g_session = nullptr;

int16_t read_portion(FarPtr buffer, uint16_t capacity) {
    Session& s = *g_session;
    // With 20000 bytes left, a portion of 16384 and a capacity of 4096, this gives 4096.
    size_t count = std::min({static_cast<size_t>(capacity), s.portion, static_cast<size_t>(s.end - s.next)});
    if (count == 0) {
        s.ran_dry = true;
        return 0;
    }
    std::memcpy(buffer.address, s.next, count);
    s.next += count;
    return static_cast<int16_t>(count);
}

uint16_t take_output(FarPtr buffer, uint16_t count) {
    Session& s = *g_session;
    if ((*s.take)(buffer.address, count)) return 0;
    // Recorded here so that decompress reports the stop whatever unpack returns.
    s.stopped = true;
    return 1;
}

}  // namespace

DecodeResult decompress(const uint8_t* data, size_t size, std::vector<uint8_t>& out, size_t portion) {
    // Never refuses, so this overload cannot return stopped.
    const DecodedBytes append = [&out](const uint8_t* bytes, size_t count) {
        out.insert(out.end(), bytes, bytes + count);
        return true;
    };
    return decompress(data, size, append, portion);
}

DecodeResult decompress(const uint8_t* data, size_t size, const DecodedBytes& take, size_t portion) {
    std::vector<uint8_t> work_area(kWorkAreaSize, 0);
    // A portion of 0 becomes 1, or the first read would look like the end of input; the upper
    // bound keeps counts within int16_t.
    Session session{data, data + size, std::clamp<size_t>(portion, 1, kReadCapacity), false, &take, false};
    g_session = &session;
    uint16_t result = unpack(FarPtr{work_area.data()}, read_portion, take_output);
    g_session = nullptr;
    // The decoder asks for input only when it needs bits, so a request
    // after the last byte means the stream was cut short, whatever the
    // decoder then made of the missing bits.
    if (session.stopped) return DecodeResult::stopped;
    if (session.ran_dry) return DecodeResult::truncated;
    return result == kUnpackOk ? DecodeResult::ok : DecodeResult::bad_stream;
}

}  // namespace nax
