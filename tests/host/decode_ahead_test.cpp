// unpack() decoding ahead on its own thread gives the write callback what
// the sequential unpack() gives it: the same deliveries in the same order,
// on the calling thread, none after a stop, and the same result.
#include <gtest/gtest.h>

#include <thread>

#include "decoder_test_support.h"
#include "platform/posix/decode_ahead.h"

namespace {

using dtest::Bytes;

// The callbacks touch nothing the other one does: the read callback runs
// on the decoding thread.
struct Input {
    const Bytes* stream = nullptr;
    size_t position = 0;
} g_input;

struct Output {
    std::vector<Bytes> deliveries;
    size_t stop_at = 0;  // 1-based; 0: never
    bool other_thread = false;
    std::thread::id caller;
} g_output;

int16_t read_portion(FarPtr buffer, uint16_t capacity) {
    Input& in = g_input;
    const size_t n = std::min<size_t>(capacity, in.stream->size() - in.position);
    memcpy(buffer.address, in.stream->data() + in.position, n);
    in.position += n;
    return static_cast<int16_t>(n);
}

uint16_t take(FarPtr buffer, uint16_t count) {
    Output& out = g_output;
    if (std::this_thread::get_id() != out.caller) out.other_thread = true;
    out.deliveries.emplace_back(buffer.address, buffer.address + count);
    return out.deliveries.size() == out.stop_at ? 1 : 0;
}

struct Unpacked {
    uint16_t result;
    std::vector<Bytes> deliveries;
    bool other_thread;
};

Unpacked run(const Bytes& stream, size_t stop_at, bool ahead) {
    std::vector<uint8_t> work(dtest::kWorkAreaSize, 0xA5);
    g_input = Input{&stream, 0};
    g_output = Output{{}, stop_at, false, std::this_thread::get_id()};
    decode_ahead_enable(ahead);
    const uint16_t result = unpack(FarPtr{work.data()}, read_portion, take);
    decode_ahead_enable(false);
    return {result, g_output.deliveries, g_output.other_thread};
}

Bytes random_stream(uint32_t seed, size_t size) {
    dtest::StreamWriter w;
    w.full_header();
    dtest::write_ops(w, dtest::random_ops(seed, size));
    w.end_of_block();
    w.end_of_stream(true);
    return w.finish();
}

// One block of 100 literals, then a header that has no pre-code at all.
Bytes second_header_rejected() {
    dtest::StreamWriter w;
    w.full_header();
    w.literals(Bytes(100, 'x'));
    w.end_of_block();
    w.end_of_stream(false);
    w.bits().field(19, 5);
    w.bits().field(0, 16);
    return w.finish();
}

TEST(DecodeAhead, GivesTheWriteCallbackWhatTheSequentialUnpackGives) {
    // 40 deliveries of 32 KB go five times round the ring of eight slots.
    const Bytes long_stream = random_stream(7, 40 * 32768);
    const Bytes cut_short(long_stream.begin(), long_stream.begin() + long_stream.size() / 2);
    const Bytes rejected = second_header_rejected();
    const size_t last = run(long_stream, 0, false).deliveries.size();
    ASSERT_GE(last, 40u);
    const struct {
        const char* what;
        const Bytes& stream;
        size_t stop_at;
        uint16_t result;
    } cases[] = {
        {"a whole stream", long_stream, 0, kUnpackOk},
        {"a stop at the first delivery", long_stream, 1, kUnpackOk},
        {"a stop with the ring full behind it", long_stream, 20, kUnpackOk},
        {"a stop at the last delivery", long_stream, last, kUnpackOk},
        {"input that ends before the stream", cut_short, 0, kUnpackBadHeader},
        {"a rejected header behind a delivery", rejected, 0, kUnpackBadHeader},
        {"a stop at the delivery before a rejected header", rejected, 1, kUnpackOk},
    };
    for (const auto& c : cases) {
        const Unpacked sequential = run(c.stream, c.stop_at, false);
        const Unpacked ahead = run(c.stream, c.stop_at, true);
        EXPECT_EQ(sequential.result, c.result) << c.what;
        EXPECT_EQ(ahead.result, c.result) << c.what;
        EXPECT_EQ(ahead.deliveries, sequential.deliveries) << c.what;
        if (c.stop_at != 0) {
            EXPECT_EQ(ahead.deliveries.size(), c.stop_at) << c.what;
        }
        EXPECT_FALSE(ahead.other_thread) << c.what;
    }
}

}  // namespace
