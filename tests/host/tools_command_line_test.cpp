// The command line every `nax` command shares: help, version, the form of
// usage errors, options whose value may be left out, and '-' for standard
// input and output.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compress/compress.h"
#include "support/test_support.h"

namespace {

using test::Bytes;
using test::TempDir;

// The commands whose help is checked. A name added here needs a help page in the common layout and
// a line in the top-level help.
const std::vector<std::string> kCommands = {"pack", "run", "list", "stream"};

TEST(CommandLine, HelpHasOneLayout) {
    TempDir dir;
    for (const std::string& command : kCommands) {
        for (const char* flag : {"--help", "-h"}) {
            const test::RunResult r = test::run_nax({command, flag}, dir.path());
            EXPECT_EQ(r.exit_code, 0) << command;
            // Searching backwards from position 0 can match only at the start, so this tests a
            // prefix.
            EXPECT_EQ(r.out.rfind("usage: nax " + command + " ", 0), 0u) << r.out;
            EXPECT_NE(r.out.find("\noptions:\n  -h, --help "), std::string::npos) << r.out;
            EXPECT_EQ(r.err, "") << command;
            // Walks the text line by line; end - start is the length without the line break. 79
            // characters keep a line from filling an 80-column screen. Text behind the last line
            // break would not be measured.
            for (size_t start = 0, end; (end = r.out.find('\n', start)) != std::string::npos; start = end + 1)
                EXPECT_LE(end - start, 79u) << r.out.substr(start, end - start);
        }
    }
    // The top-level help must list each command on a line of its own, indented by two spaces and
    // followed by a space, so that a longer word starting with the same letters does not count.
    const test::RunResult top = test::run_nax({"--help"}, dir.path());
    EXPECT_EQ(top.exit_code, 0);
    for (const std::string& command : kCommands)
        EXPECT_NE(top.out.find("\n  " + command + " "), std::string::npos) << top.out;
}

TEST(CommandLine, Version) {
    TempDir dir;
    // The flag works with and without a command, and the answer is the same line each time; it
    // does not name the command.
    const std::vector<std::vector<std::string>> cases = {
        {"--version"}, {"pack", "--version"}, {"run", "--version"}, {"list", "--version"}, {"stream", "--version"}};
    for (const auto& args : cases) {
        const test::RunResult r = test::run_nax(args, dir.path());
        EXPECT_EQ(r.exit_code, 0) << args[0];
        EXPECT_EQ(r.out, "nax 1.0\n") << args[0];
    }
}

TEST(CommandLine, UsageErrorsHaveOneForm) {
    TempDir dir;
    // The file exists so that the cases naming "in" fail for their command line and not for a
    // missing input.
    test::write_file(dir.file("in"), "x");
    // Errors found before a command is known carry the plain "nax" prefix; later ones name the
    // command. For a stream subcommand the prefix stays "nax stream".
    const struct {
        std::vector<std::string> args;
        const char* prefix;  // the message's start, and the command --help names
        const char* says;
    } cases[] = {
        {{}, "nax", "no command given"},
        {{"frob"}, "nax", "unknown command 'frob'"},
        {{"--frob"}, "nax", "--frob"},
        {{"pack", "--frob", "src", "-o", "G.EXE"}, "nax pack", "--frob"},
        {{"pack", "src", "-o"}, "nax pack", "--output"},
        {{"pack", "src", "-o", "G.EXE", "--level", "0"}, "nax pack", "--level"},
        {{"pack", "src", "-o", "G.EXE", "--recovery=4"}, "nax pack", "--recovery: wants SECTOR_SIZE,AREAS"},
        {{"pack", "src", "-o", "G.EXE", "--key", "1234567G"}, "nax pack", "--key: wants eight hex digits"},
        {{"run"}, "nax run", "FILE.EXE is required"},
        {{"run", "--overwrite=often", "A.EXE"}, "nax run", "--overwrite"},
        {{"test"}, "nax test", "FILE.EXE is required"},
        {{"run", "--free-paragraphs", "many", "A.EXE"}, "nax run", "--free-paragraphs"},
        {{"list"}, "nax list", "FILE.EXE is required"},
        {{"list", "--key", "12", "A.EXE"}, "nax list", "--key: wants eight hex digits, not '12'"},
        {{"stream"}, "nax stream", "subcommand"},
        {{"stream", "compress", "in"}, "nax stream", "OUT is required"},
        {{"stream", "decompress", "--level", "3", "in", "out"}, "nax stream", "--level"},
    };
    for (const auto& c : cases) {
        const test::RunResult r = test::run_nax(c.args, dir.path());
        // Made a std::string because the joins below would otherwise add two character pointers,
        // which does not compile.
        const std::string prefix = c.prefix;
        EXPECT_EQ(r.exit_code, 2) << c.says;
        // Nothing may reach standard output, so a caller that pipes it never takes an error text
        // for data.
        EXPECT_EQ(r.out, "") << c.says;
        EXPECT_EQ(r.err.rfind(prefix + ": ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        // The hint must fill a whole line: for {"pack", "src", "-o"} it reads 'nax pack --help'
        // explains the options.
        EXPECT_NE(r.err.find("\n'" + prefix + " --help' explains the options.\n"), std::string::npos) << r.err;
    }
    // All cases share one folder, so this single look at the end shows that none of them left an
    // output file behind.
    EXPECT_EQ(test::list_tree(dir.path()), std::vector<std::string>{"in"});
}

// Every form of an option with an optional value, before and after the
// source folder; what `nax list` reports shows the setting taken.
TEST(CommandLine, OptionalValueForms) {
    TempDir source;
    test::write_file(source.file("a.txt"), "a");
    // The word after a bare --recovery is its value only when it looks like one: "1024,2" is
    // taken, while the source path stays the folder to pack. Left out, or empty after '=', the
    // value becomes 512-byte sectors and 16 areas.
    const struct {
        std::vector<std::string> args;
        const char* record;
    } cases[] = {
        {{"--recovery=512,4", source.path(), "-o", "G.EXE"}, "512-byte sectors, 4 areas"},
        {{"--recovery", "1024,2", source.path(), "-o", "G.EXE"}, "1024-byte sectors, 2 areas"},
        {{source.path(), "-o", "G.EXE", "--recovery", "64,4"}, "64-byte sectors, 4 areas"},
        {{"--recovery", source.path(), "-o", "G.EXE"}, "512-byte sectors, 16 areas"},
        {{source.path(), "-o", "G.EXE", "--recovery"}, "512-byte sectors, 16 areas"},
        {{source.path(), "-o", "G.EXE", "--recovery="}, "512-byte sectors, 16 areas"},
    };
    for (const auto& c : cases) {
        // A new folder for each case, so that the list below cannot report a G.EXE packed by an
        // earlier one.
        TempDir work;
        std::vector<std::string> args = {"pack", "-q"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        ASSERT_EQ(test::run_nax(args, work.path()).exit_code, 0) << c.record;
        const test::RunResult list = test::run_nax({"list", "G.EXE"}, work.path());
        EXPECT_NE(list.out.find(c.record), std::string::npos) << list.out;
    }
}

TEST(CommandLine, StreamTakesDashForStandardInputAndOutput) {
    TempDir dir;
    const std::string text = "standard streams, standard streams, standard streams";
    // Compressed in the test itself at level 9, the level both compress cases ask for, so the
    // tool's output can be compared byte for byte.
    const Bytes packed = nax::compress(Bytes(text.begin(), text.end()), 9);
    test::write_file(dir.file("in"), text);
    // The cases cover '-' on both sides and on either side alone. When the output is a named file,
    // standard output must stay empty.
    const struct {
        std::vector<std::string> args;
        std::string input;
        std::string out;   // what standard output shows
        const char* file;  // a file it writes instead, or nullptr
    } cases[] = {
        {{"stream", "compress", "-9", "-", "-"}, text, std::string(packed.begin(), packed.end()), nullptr},
        {{"stream", "compress", "--level=9", "in", "-"}, "", std::string(packed.begin(), packed.end()), nullptr},
        {{"stream", "decompress", "-", "-"}, std::string(packed.begin(), packed.end()), text, nullptr},
        {{"stream", "decompress", "-", "plain"}, std::string(packed.begin(), packed.end()), "", "plain"},
    };
    for (const auto& c : cases) {
        const test::RunResult r = test::run_nax(c.args, dir.path(), c.input);
        EXPECT_EQ(r.exit_code, 0) << c.args[1] << " " << r.err;
        EXPECT_EQ(r.out, c.out) << c.args[1];
        if (c.file != nullptr) {
            EXPECT_EQ(test::read_text(dir.file(c.file)), text);
        }
    }
    // Two bytes that are no valid stream: this is a failure of the data, so the code is 1 and not
    // the 2 of a usage error. Nothing is written to standard output, and the message names the
    // input as it was given, '-'.
    const test::RunResult bad = test::run_nax({"stream", "decompress", "-", "-"}, dir.path(), "\xff\xff");
    EXPECT_EQ(bad.exit_code, 1);
    EXPECT_EQ(bad.out, "");
    EXPECT_NE(bad.err.find("nax stream: '-'"), std::string::npos) << bad.err;
}

}  // namespace
