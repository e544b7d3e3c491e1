// unpack() on damaged input: streams cut short, random bytes and streams
// with flipped bits end quickly, within the work area, with a result of 0 or
// 2; a stream cut before its end-of-stream bit always gives 2.
#include <gtest/gtest.h>

#include "decoder_test_support.h"

namespace {

using dtest::Bytes;
using dtest::run_unpack;
using dtest::RunOptions;
using dtest::UnpackRun;

// A stream that runs out of input is stopped at the symbol loop's next test,
// at most 17 symbols of up to 256 bytes later.
constexpr size_t kOverrunSlack = 17 * 256;

size_t common_prefix(const Bytes& a, const Bytes& b) {
    size_t n = 0;
    while (n < a.size() && n < b.size() && a[n] == b[n]) ++n;
    return n;
}

struct Sample {
    Bytes stream;
    size_t bits;  // up to and with the end-of-stream bit
    Bytes data;
};

Sample sample(uint32_t seed, size_t size) {
    const auto ops = dtest::random_ops(seed, size);
    dtest::StreamWriter w;
    w.full_header();
    dtest::write_ops(w, ops);
    w.end_of_block();
    w.end_of_stream(false);
    w.full_header();
    w.literals({1, 2, 3});
    w.end_of_block();
    w.end_of_stream(true);
    Sample s{w.finish(), w.bits().bit_count(), {}};
    dtest::apply_ops(ops, s.data);
    s.data.insert(s.data.end(), {1, 2, 3});
    return s;
}

TEST(DecoderRobustness, StreamCutShortEndsWithTwo) {
    const Sample s = sample(5, 3000);
    for (uint8_t fill : {uint8_t{0x00}, uint8_t{0xFF}}) {
        for (size_t cut = 0; cut < s.stream.size(); ++cut) {
            SCOPED_TRACE(testing::Message() << "cut " << cut << " fill " << int{fill});
            const Bytes stream(s.stream.begin(), s.stream.begin() + static_cast<ptrdiff_t>(cut));
            RunOptions options;
            options.fill = fill;
            // Odd cuts leave the last word's high byte to the buffer's old
            // contents; with 0xFF there, only even cuts are defined.
            if (fill == 0xFF && cut % 2) continue;
            const UnpackRun run = run_unpack(stream, options);
            EXPECT_FALSE(run.read_after_end);
            const Bytes out = run.output();
            // What the input held decodes right; little is made up behind it.
            ASSERT_LE(out.size() - common_prefix(out, s.data), kOverrunSlack);
            if (cut * 8 >= s.bits) {
                EXPECT_EQ(run.result, 0);
                EXPECT_EQ(out, s.data);
            } else {
                ASSERT_EQ(run.result, 2);
            }
        }
    }
}

TEST(DecoderRobustness, CutInTinyPortionsEndsWithTwo) {
    const Sample s = sample(8, 20000);
    for (size_t cut : {size_t{100}, s.stream.size() / 2, s.stream.size() - 4}) {
        for (const auto& script : std::vector<std::vector<size_t>>{{2}, {4}, {16384}}) {
            RunOptions options;
            options.portions = script;
            options.end_result = -1;
            const UnpackRun run =
                run_unpack(Bytes(s.stream.begin(), s.stream.begin() + static_cast<ptrdiff_t>(cut)), options);
            EXPECT_EQ(run.result, 2) << cut;
            EXPECT_FALSE(run.read_after_end);
            const Bytes out = run.output();
            EXPECT_LE(out.size() - common_prefix(out, s.data), kOverrunSlack);
        }
    }
}

TEST(DecoderRobustness, RandomBytesEndQuickly) {
    uint32_t x = 12345;
    for (int i = 0; i < 3000; ++i) {
        Bytes stream(1 + i % 700);
        for (auto& b : stream) {
            x = x * 1664525u + 1013904223u;
            b = static_cast<uint8_t>(x >> 24);
        }
        RunOptions options;
        options.portions = {static_cast<size_t>(1 + i % 37), 16384};
        const UnpackRun run = run_unpack(stream, options);
        ASSERT_TRUE(run.result == 0 || run.result == 2) << i;
        ASSERT_LE(run.output().size(), stream.size() * 8 * 256 + kOverrunSlack) << i;
        ASSERT_FALSE(run.read_after_end);
    }
}

TEST(DecoderRobustness, FlippedBitsNeverCrash) {
    const Sample s = sample(9, 4000);
    uint32_t x = 99;
    for (int i = 0; i < 2000; ++i) {
        Bytes stream = s.stream;
        for (int flips = 1 + i % 4; flips > 0; --flips) {
            x = x * 1664525u + 1013904223u;
            stream[(x >> 8) % stream.size()] ^= static_cast<uint8_t>(1u << (x >> 29));
        }
        const UnpackRun run = run_unpack(stream);
        ASSERT_TRUE(run.result == 0 || run.result == 2) << i;
        ASSERT_LE(run.output().size(), stream.size() * 8 * 256 + kOverrunSlack) << i;
    }
}

}  // namespace
