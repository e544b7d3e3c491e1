// Round trips: compress at every level, decode with the stub's decoder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "compress_test_support.h"

namespace {

using ctest::Bytes;

struct Input {
    const char* name;
    Bytes (*make)();
};

Bytes repeat_with_period(size_t period, size_t size) {
    Bytes unit = ctest::random_bytes(period, 7);
    Bytes out;
    while (out.size() < size) out.insert(out.end(), unit.begin(), unit.end());
    out.resize(size);
    return out;
}

const Input kInputs[] = {
    {"empty", [] { return Bytes{}; }},
    {"one_byte", [] { return Bytes{0x41}; }},
    {"one_zero_byte", [] { return Bytes{0}; }},
    // One more than a 257-byte run: a literal and a longest match of 256,
    // then one byte more.
    {"258_bytes_of_one_value", [] { return Bytes(258, 0x5A); }},
    {"258_random_bytes", [] { return ctest::random_bytes(258, 1); }},
    {"all_zeros", [] { return Bytes(100000, 0); }},
    {"random", [] { return ctest::random_bytes(70000, 2); }},
    {"text", [] { return ctest::word_text(150000, 3); }},
    {"short_period", [] { return repeat_with_period(3, 5000); }},
    // Repeats that lie exactly at the farthest distance and one byte past it:
    // the second must not become a match (its distance value would be the
    // end-of-block mark).
    {"period_32767", [] { return repeat_with_period(32767, 70000); }},
    {"period_32768", [] { return repeat_with_period(32768, 70000); }},
    {"zeros_then_text",
     [] {
         Bytes out(300, 0);
         Bytes text = ctest::word_text(3000, 4);
         out.insert(out.end(), text.begin(), text.end());
         return out;
     }},
    // Text, random bytes and runs one after the other: blocks of different
    // statistics.
    {"mixed",
     [] {
         Bytes out = ctest::word_text(40000, 5);
         Bytes noise = ctest::random_bytes(20000, 6);
         out.insert(out.end(), noise.begin(), noise.end());
         out.insert(out.end(), 30000, 0xFF);
         Bytes more = ctest::word_text(40000, 8);
         out.insert(out.end(), more.begin(), more.end());
         return out;
     }},
};

class CompressRoundTrip : public ::testing::TestWithParam<std::tuple<int, int>> {};

TEST_P(CompressRoundTrip, DecodesToTheInputAndIsDeterministic) {
    const Input& input = kInputs[std::get<0>(GetParam())];
    const int level = std::get<1>(GetParam());
    const Bytes data = input.make();
    const Bytes stream = nax::compress(data, level);
    EXPECT_EQ(stream.size() % 2, 0u) << "a stream fills whole 16-bit words";
    EXPECT_TRUE(ctest::decodes_to(stream, data));
    EXPECT_EQ(nax::compress(data, level), stream) << "same input and level, same bytes";
}

INSTANTIATE_TEST_SUITE_P(Inputs, CompressRoundTrip,
                         ::testing::Combine(::testing::Range(0, static_cast<int>(std::size(kInputs))),
                                            ::testing::Range(nax::kMinLevel, nax::kMaxLevel + 1)),
                         [](const ::testing::TestParamInfo<std::tuple<int, int>>& p) {
                             return std::string(kInputs[std::get<0>(p.param)].name) + "_level" +
                                    std::to_string(std::get<1>(p.param));
                         });

// More than 1 MB: several chunks of the best levels, many blocks, the
// window sliding far.
class CompressLevel : public ::testing::TestWithParam<int> {};

TEST_P(CompressLevel, MoreThanOneMegabyte) {
    Bytes data;
    for (uint32_t part = 0; data.size() < 1200000; ++part) {
        Bytes piece = part % 3 == 2 ? ctest::random_bytes(50000, part) : ctest::word_text(150000, part);
        data.insert(data.end(), piece.begin(), piece.end());
    }
    EXPECT_TRUE(ctest::decodes_to(nax::compress(data, GetParam()), data));
}

// Files found on this machine, picked by sorted path so that every run
// takes the same ones: text from /usr/share, programs from /usr/bin.
Bytes machine_files(const std::string& dir, size_t want) {
    std::vector<std::string> paths;
    ctest::list_files(dir, paths);
    Bytes out;
    for (size_t i = 0; i < paths.size() && out.size() < want; i += 1 + paths.size() / 64) {
        FILE* f = std::fopen(paths[i].c_str(), "rb");
        if (f == nullptr) continue;
        uint8_t buf[4096];
        size_t n, taken = 0;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0 && taken < want / 4) {
            out.insert(out.end(), buf, buf + n);
            taken += n;
        }
        std::fclose(f);
    }
    return out;
}

TEST_P(CompressLevel, TextAndProgramsOfThisMachine) {
    for (const char* dir : {"/usr/share/common-licenses", "/usr/share/doc", "/usr/bin"}) {
        Bytes data = machine_files(dir, 300000);
        if (data.empty()) continue;
        SCOPED_TRACE(dir);
        EXPECT_TRUE(ctest::decodes_to(nax::compress(data, GetParam()), data));
    }
}

INSTANTIATE_TEST_SUITE_P(Levels, CompressLevel, ::testing::Range(nax::kMinLevel, nax::kMaxLevel + 1),
                         [](const ::testing::TestParamInfo<int>& p) { return "level" + std::to_string(p.param); });

// The decoder takes input in whatever portions its reader gives: tiny ones
// (a word at a time), ones that leave 2 to 4 bytes for a 32-bit reload,
// and full buffers.  A stream is whole words, so every portion but the last
// is even; in an archive other bytes follow the stream, which makes the last
// portion odd or carries it past the stream's end.
TEST(CompressPortions, TinyAndOddlySizedReadsDecodeAlike) {
    const Bytes data = ctest::word_text(60000, 9);
    const Bytes stream = nax::compress(data, 9);
    for (size_t behind : {0, 1, 7}) {
        Bytes followed = stream;
        followed.insert(followed.end(), behind, 0xA5);
        for (size_t portion : {2, 4, 6, 18, 1000, 16382, 16384}) {
            SCOPED_TRACE("portion " + std::to_string(portion) + ", " + std::to_string(behind) + " bytes behind");
            EXPECT_TRUE(ctest::decodes_to(followed, data, portion));
        }
    }
}

// A source that hands its bytes over in small pieces of changing size, as
// a file read may, and can fail after a given number of bytes.
class PiecemealSource : public nax::ByteSource {
public:
    PiecemealSource(const Bytes& data, size_t fail_at = SIZE_MAX) : data_(data), fail_at_(fail_at) {}
    size_t read(uint8_t* buffer, size_t capacity) override {
        if (next_ >= fail_at_) throw std::runtime_error("read failed");
        size_t n = std::min({capacity, data_.size() - next_, size_t{1} + (next_ * 7919) % 3000});
        std::copy_n(data_.begin() + static_cast<std::ptrdiff_t>(next_), n, buffer);
        next_ += n;
        return n;
    }

private:
    const Bytes& data_;
    const size_t fail_at_;
    size_t next_ = 0;
};

// Streams from a source in odd pieces and coded on several threads at once
// equal the stream of the whole input in memory on one, byte for byte.
// 1.6 MB takes two chunks of the best levels, then three of half the size
// at the end, the last of them cut short.
TEST(CompressStreaming, PiecesAndThreadsGiveTheSameBytes) {
    Bytes data;
    for (uint32_t part = 0; data.size() < 1600000; ++part) {
        Bytes piece = part % 4 == 3 ? ctest::random_bytes(60000, part) : ctest::word_text(120000, part + 20);
        data.insert(data.end(), piece.begin(), piece.end());
    }
    for (int level : {1, 6, 7, 9}) {
        SCOPED_TRACE("level " + std::to_string(level));
        const Bytes whole = nax::compress(data, level);
        EXPECT_TRUE(ctest::decodes_to(whole, data));
        for (int threads : {2, 5}) {
            SCOPED_TRACE(std::to_string(threads) + " threads");
            PiecemealSource source(data);
            Bytes streamed;
            nax::VectorSink sink(streamed);
            const uint64_t written = nax::compress(source, sink, nax::CompressOptions{level, threads});
            EXPECT_EQ(written, streamed.size());
            EXPECT_EQ(streamed, whole);
        }
    }
}

// A failing read ends the compression with the source's error, whether it
// comes at once, within the first chunk or while other chunks are coded.
TEST(CompressStreaming, ASourceErrorPassesThrough) {
    const Bytes data = ctest::word_text(1500000, 30);
    for (int level : {4, 9})
        for (size_t fail_at : {size_t{0}, size_t{100000}, size_t{1200000}}) {
            SCOPED_TRACE("level " + std::to_string(level) + ", failing at " + std::to_string(fail_at));
            PiecemealSource source(data, fail_at);
            Bytes streamed;
            nax::VectorSink sink(streamed);
            EXPECT_THROW(nax::compress(source, sink, nax::CompressOptions{level, 4}), std::runtime_error);
        }
}

// A level outside 1..9 is taken as the nearest one.
TEST(CompressLevels, OutOfRangeLevelsClamp) {
    const Bytes data = ctest::word_text(20000, 10);
    EXPECT_EQ(nax::compress(data, 0), nax::compress(data, 1));
    EXPECT_EQ(nax::compress(data, 42), nax::compress(data, 9));
}

}  // namespace
