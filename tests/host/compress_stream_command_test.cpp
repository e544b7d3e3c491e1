// nax stream: raw streams through the command line.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "compress_test_support.h"
#include "support/test_support.h"
#include "terminal_test_support.h"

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

// A stream of 1.4 MB that decodes to 300 MB is written as it decodes: held
// whole, it took more than 300 MB.
TEST(StreamCommand, DecompressKeepsMemoryBoundedWhateverTheStreamMakes) {
    test::TempDir dir;
    {
        std::FILE* big = std::fopen(dir.file("zeros").c_str(), "wb");
        ASSERT_NE(big, nullptr);
        ASSERT_EQ(ftruncate(fileno(big), 300L << 20), 0);
        std::fclose(big);
    }
    ASSERT_EQ(test::run_nax({"stream", "compress", "-1", "zeros", "packed"}, dir.path()).exit_code, 0);
    // The sanitizer's quarantine of freed blocks is off, so that the peak is
    // what the program keeps.
    const std::string command = "cd '" + dir.path() + "' && ASAN_OPTIONS=$ASAN_OPTIONS:quarantine_size_mb=0 '" +
                                NAX_PEAK_MEMORY + "' peak '" + NAX_BINARY + "' stream decompress packed out";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const long peak_kb = std::atol(test::read_text(dir.file("peak")).c_str());
    EXPECT_GT(peak_kb, 0) << "no figure from peak_memory";
    EXPECT_LT(peak_kb, 64L << 10);
    EXPECT_EQ(test::read_file(dir.file("out")), test::read_file(dir.file("zeros")));
}

// Standard output on a terminal: decompress shows the bytes as the glyphs
// DOS shows, so that a stream's ESC sequences do not drive the terminal;
// compress writes nothing there.
TEST(StreamCommand, ATerminalGetsNoRawBytes) {
    test::TempDir dir;
    const std::string text = "hi\x1B]0;T\x07\xB0\r\n";
    test::write_file(dir.file("in"), text);
    test::write_file(dir.file("packed"), nax::compress(Bytes(text.begin(), text.end()), 6));
    const test::TerminalRun shown = test::run_nax_on_terminal(dir, {"stream", "decompress", "packed", "-"}, "");
    EXPECT_EQ(shown.exit_code, 0);
    EXPECT_EQ(shown.out, "hi\u2190]0;T\u2022\u2591\r\n");
    const test::TerminalRun refused = test::run_nax_on_terminal(dir, {"stream", "compress", "in", "-"}, "");
    EXPECT_EQ(refused.exit_code, 2);
    EXPECT_EQ(refused.out, "");
    EXPECT_NE(test::read_text(dir.file("stderr")).find("not written to a terminal"), std::string::npos);
}

// A disk that fills up on the way fails the command with the system's
// reason, naming OUT, and leaves nothing behind.
TEST(StreamCommand, FullDiskFailsAndLeavesNothing) {
    if (geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs takes root";
    test::TempDir dir;
    const Bytes text = ctest::word_text(400000, 23);
    test::write_file(dir.file("in"), text);
    test::write_file(dir.file("packed"), nax::compress(text, 6));
    test::TempDir full;
    ASSERT_EQ(std::system(("mount -t tmpfs -o size=64k tmpfs '" + full.path() + "'").c_str()), 0);
    const std::string out = full.file("out");
    for (const char* command : {"compress", "decompress"}) {
        SCOPED_TRACE(command);
        const std::string in = command == std::string("compress") ? "in" : "packed";
        const test::RunResult run = test::run_nax({"stream", command, in, out}, dir.path());
        EXPECT_EQ(run.exit_code, 1);
        EXPECT_EQ(run.err, "nax stream: cannot write '" + out + "': No space left on device\n");
        EXPECT_TRUE(test::list_tree(full.path()).empty());
    }
    EXPECT_EQ(std::system(("umount '" + full.path() + "'").c_str()), 0);
}

}  // namespace
