// nax stream: raw streams through the command line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compress_test_support.h"
#include "support/test_support.h"

namespace {

using ctest::Bytes;

TEST(StreamCommand, CompressThenDecompressGivesTheInputBack) {
    const Bytes text = ctest::word_text(50000, 21);
    const struct {
        std::vector<std::string> options;
        Bytes input;
    } cases[] = {
        {{}, text}, {{"-1"}, text}, {{"-9"}, text}, {{"--level", "4"}, text}, {{}, Bytes{}},
    };
    for (const auto& c : cases) {
        test::TempDir dir;
        test::write_file(dir.file("in"), c.input);
        std::vector<std::string> args = {"stream", "compress"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.insert(args.end(), {"in", "packed"});
        ASSERT_EQ(test::run_nax(args, dir.path()).exit_code, 0);
        EXPECT_EQ(test::read_file(dir.file("packed")),
                  nax::compress(c.input, c.options.empty() ? nax::kDefaultLevel : c.options.back().back() - '0'));
        ASSERT_EQ(test::run_nax({"stream", "decompress", "packed", "out"}, dir.path()).exit_code, 0);
        EXPECT_EQ(test::read_file(dir.file("out")), c.input);
        EXPECT_EQ(test::list_tree(dir.path()), (std::vector<std::string>{"in", "out", "packed"}));
    }
}

// A stream that cannot be decoded is an error, and OUT is left as it was:
// absent, or with its old contents.
TEST(StreamCommand, BadStreamsFailAndLeaveTheOutputAlone) {
    const Bytes good = nax::compress(ctest::word_text(30000, 22), 6);
    const struct {
        const char* name;
        Bytes stream;
    } cases[] = {
        {"empty", {}},
        {"cut_in_half", Bytes(good.begin(), good.begin() + static_cast<long>(good.size() / 2))},
        {"last_word_missing", Bytes(good.begin(), good.end() - 2)},
        // t = 31 leaves no pre-code length: the first header is rejected.
        {"rejected_header", Bytes(16, 0xFF)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (bool out_exists : {false, true}) {
            test::TempDir dir;
            test::write_file(dir.file("in"), c.stream);
            if (out_exists) test::write_file(dir.file("out"), std::string("old"));
            EXPECT_EQ(test::run_nax({"stream", "decompress", "in", "out"}, dir.path()).exit_code, 1);
            if (out_exists) {
                EXPECT_EQ(test::read_text(dir.file("out")), "old");
            } else {
                EXPECT_FALSE(test::file_exists(dir.file("out")));
            }
            EXPECT_EQ(test::list_tree(dir.path()).size(), out_exists ? 2u : 1u) << "no temporary file is left";
        }
    }
}

TEST(StreamCommand, UsageErrorsAndMissingInput) {
    test::TempDir dir;
    test::write_file(dir.file("in"), std::string("data"));
    const struct {
        std::vector<std::string> args;
        int exit_code;
    } cases[] = {
        {{"stream"}, 2},
        {{"stream", "squeeze", "in", "out"}, 2},
        {{"stream", "compress", "in"}, 2},
        {{"stream", "compress", "-0", "in", "out"}, 2},
        {{"stream", "compress", "--level", "10", "in", "out"}, 2},
        {{"stream", "compress", "--level"}, 2},
        {{"stream", "decompress", "-9", "in", "out"}, 2},
        {{"stream", "compress", "missing", "out"}, 1},
        {{"stream", "--help"}, 0},
    };
    for (const auto& c : cases) {
        std::string joined;
        for (const std::string& a : c.args) joined += a + " ";
        SCOPED_TRACE(joined);
        EXPECT_EQ(test::run_nax(c.args, dir.path()).exit_code, c.exit_code);
        EXPECT_FALSE(test::file_exists(dir.file("out")));
    }
}

}  // namespace
