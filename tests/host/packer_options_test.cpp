// `nax pack`'s options for authors, end to end through `nax pack` and
// `nax run`: the banner, what is left out, DOS names, DOS path limits.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;

using Files = std::vector<std::pair<std::string, std::string>>;  // paths and contents

// A source folder, packed into GAME.EXE.
struct Source {
    // Declared before src, because members are initialised in declaration order and src is built
    // from dir.file().
    test::TempDir dir;
    std::string src = dir.file("src");

    // Paths are relative to src and use '/'. Each file brings its own parent folders, so a case
    // lists files alone and cannot ask for an empty folder.
    explicit Source(const Files& files) {
        // Made before the loop, so src exists even when the list of files is empty.
        fs::create_directory(src);
        for (const auto& [path, text] : files) {
            // For a file at the top, such as A.TXT, the parent is src itself; create_directories
            // accepts a folder that is already there.
            fs::create_directories(fs::path(src + "/" + path).parent_path());
            test::write_file(src + "/" + path, text);
        }
    }
    // The source and the output are given as relative names, so they resolve inside dir, and the
    // tests look for the result with dir.file(). The flags go last, after the output name.
    test::RunResult pack(std::vector<std::string> flags, const std::string& output = "GAME.EXE") const {
        std::vector<std::string> args{"pack", "src", "-o", output};
        args.insert(args.end(), flags.begin(), flags.end());
        return test::run_nax(args, dir.path());
    }
    // `nax run` of `image` in a fresh folder: its transcript and what it made.
    std::pair<test::RunResult, std::vector<std::string>> run(const std::string& image = "GAME.EXE") const {
        // A new folder for each run, so the listing holds just what this run made. It is listed
        // into a value before the folder goes out of scope.
        test::TempDir into;
        const test::RunResult r = test::run_nax({"run", dir.file(image)}, into.path());
        return {r, test::list_tree(into.path())};
    }
};

TEST(PackOptions, BannerIsWrittenIntoTheStub) {
    // 72 characters: CR and LF bring the decoded banner to 74 bytes, which is accepted. The case
    // with one more x comes to 75 and is refused.
    const std::string seventy_four(72, 'x');
    // (--banner as given, what the stub prints first; "" : refused)
    const struct {
        // The doubled backslashes leave the escapes as text for nax to decode: \x41 is hexadecimal
        // for A, \102 is octal for B, and \t becomes a tab.
        std::string given;
        std::string printed;
    } cases[] = {
        {"My Game 1.0\\r\\n", "My Game 1.0\r\n"},
        {"\\x41\\102C\\tD\\r\\n", "ABC\tD\r\n"},
        {seventy_four + "\\r\\n", seventy_four + "\r\n"},
        {seventy_four + "x\\r\\n", ""},
        {"bad \\q escape", ""},
        {"a NUL \\0 inside", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given);
        Source s(Files{{"A.TXT", "a"}});
        // No recovery record: its check would follow the banner.
        const test::RunResult pack = s.pack({"--banner", c.given, "--no-recovery"});
        // A refused banner has to stop the pack before an output exists: exit code 2, a message
        // naming the option, and no GAME.EXE.
        if (c.printed.empty()) {
            EXPECT_EQ(pack.exit_code, 2) << pack.err;
            EXPECT_NE(pack.err.find("--banner"), std::string::npos) << pack.err;
            EXPECT_FALSE(test::file_exists(s.dir.file("GAME.EXE")));
            continue;
        }
        ASSERT_EQ(pack.exit_code, 0) << pack.err;
        const auto [run, made] = s.run();
        EXPECT_EQ(run.exit_code, 0);
        // The 6 is the length of "Moving", so the banner must be the very first output and the
        // stub's own text must follow it with nothing between.
        EXPECT_EQ(run.out.substr(0, c.printed.size() + 6), c.printed + "Moving") << run.out;
        EXPECT_EQ(made, std::vector<std::string>{"A.TXT"});
    }
}

TEST(PackOptions, ExcludesLeaveOutWhatTheyMatch) {
    // The tree puts the same kind of name at several depths (old.bak and sub/deep/x.bak, build and
    // docs/build), so a pattern tied to the root gives a different result from one that matches
    // anywhere. With /build/ the folder docs/build stays; with build/ it goes too, and DOCS/ is
    // left as an empty folder.
    const Files tree = {
        {"keep.txt", "k"},   {"old.bak", "b"},      {".git/HEAD", "h"},    {"sub/main.o", "o"},
        {"sub/main.c", "c"}, {"sub/deep/x.bak", "b"}, {"build/out.o", "o"}, {"docs/build/a.txt", "a"},
    };
    // (flags, .naxignore or none, what is extracted)
    const struct {
        std::vector<std::string> flags;
        std::string ignore_file;
        // A folder ends in '/'. One whose files were all excluded is still extracted, as SUB/DEEP/
        // is once x.bak is gone. The name .git loses its dot and so becomes GIT~1.
        std::vector<std::string> extracted;
    } cases[] = {
        {{}, "", {"BUILD/", "BUILD/OUT.O", "DOCS/", "DOCS/BUILD/", "DOCS/BUILD/A.TXT", "GIT~1/", "GIT~1/HEAD", "KEEP.TXT",
                  "OLD.BAK", "SUB/", "SUB/DEEP/", "SUB/DEEP/X.BAK", "SUB/MAIN.C", "SUB/MAIN.O"}},
        {{"--exclude", "*.bak", "--exclude", ".git"},
         "",
         {"BUILD/", "BUILD/OUT.O", "DOCS/", "DOCS/BUILD/", "DOCS/BUILD/A.TXT", "KEEP.TXT", "SUB/", "SUB/DEEP/",
          "SUB/MAIN.C", "SUB/MAIN.O"}},
        {{"--exclude", "sub/*.o", "--exclude", "/build/"},
         "",
         {"DOCS/", "DOCS/BUILD/", "DOCS/BUILD/A.TXT", "GIT~1/", "GIT~1/HEAD", "KEEP.TXT", "OLD.BAK", "SUB/", "SUB/DEEP/",
          "SUB/DEEP/X.BAK", "SUB/MAIN.C"}},
        {{"--exclude", "build/"}, "# development files\n\n*.bak\n.git\n", {"DOCS/", "KEEP.TXT", "SUB/", "SUB/DEEP/", "SUB/MAIN.C", "SUB/MAIN.O"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.flags) + " " + c.ignore_file);
        Source s(tree);
        // The file is written into the source folder, yet no expected list has it: packing must
        // leave .naxignore itself out as well.
        if (!c.ignore_file.empty()) test::write_file(s.src + "/.naxignore", c.ignore_file);
        const test::RunResult pack = s.pack(c.flags);
        ASSERT_EQ(pack.exit_code, 0) << pack.err;
        const auto [run, made] = s.run();
        EXPECT_EQ(made, c.extracted);
        size_t files = 0, folders = 0;
        // The trailing '/' tells folders from files. Counting what was extracted ties the pack's
        // summary to the real result; the last case gives 3 files in 3 folders.
        for (const std::string& name : made) (name.back() == '/' ? folders : files) += 1;
        const std::string count =
            ": " + std::to_string(files) + " files in " + std::to_string(folders) + " folders, ";
        EXPECT_NE(pack.out.find(count), std::string::npos) << pack.out;
    }
}

TEST(PackOptions, TheOutputInsideTheSourceIsNotPacked) {
    Source s(Files{{"A.TXT", "a"}});
    // In the second round SELF.EXE and NAMES.TXT from the first already lie in the source folder.
    // The count must still be one file, so neither output may be picked up as input.
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        const test::RunResult pack = s.pack({"--names", "src/NAMES.TXT"}, "src/SELF.EXE");
        ASSERT_EQ(pack.exit_code, 0) << pack.err;
        EXPECT_NE(pack.out.find(": 1 files in 0 folders"), std::string::npos) << pack.out;
        EXPECT_EQ(s.run("src/SELF.EXE").second, std::vector<std::string>{"A.TXT"});
    }
}

// Tails follow the value of the numbers in the names, not their bytes: collision_9 gets ~3, before
// collision_10 with ~4 and collision_11 with ~5. Where the values are equal, as in 0002 and 02,
// the name with more zeros comes first, after version_1.
TEST(PackOptions, NamesTakeTheirPlainFormAndNaturalNumbers) {
    // (the names of one folder, their DOS names in the same order)
    const struct {
        std::vector<std::string> host;
        std::vector<std::string> dos;
    } cases[] = {
        {{"café résumé.txt"}, {"CAFERE~1.TXT"}},
        {{"café.txt", "Über.txt", "ß.txt", "Ærø.dat"}, {"CAFE.TXT", "UBER.TXT", "SS.TXT", "AERO.DAT"}},
        {{"cafe.txt", "café.txt"}, {"CAFE.TXT", "CAFE~1.TXT"}},
        {{"日本.txt", "\xff\xfe.txt", "a×b"}, {"__~1.TXT", "__~2.TXT", "A_B~1"}},
        {{"longname_collision_1.txt", "longname_collision_2.txt", "longname_collision_10.txt",
          "longname_collision_11.txt", "longname_collision_9.txt"},
         {"LONGNA~1.TXT", "LONGNA~2.TXT", "LONGNA~4.TXT", "LONGNA~5.TXT", "LONGNA~3.TXT"}},
        {{"track02.ogg", "track010.ogg", "track1.ogg"}, {"TRACK02.OGG", "TRACK010.OGG", "TRACK1.OGG"}},
        {{"version_0002_final", "version_02_final", "version_1_final"}, {"VERSIO~2", "VERSIO~3", "VERSIO~1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.host));
        Files files;
        // Each file holds its own host name, so the files of a case differ in content too.
        for (const std::string& name : c.host) files.emplace_back(name, name);
        Source s(files);
        const test::RunResult pack = s.pack({"-q", "--names", "NAMES.TXT"});
        ASSERT_EQ(pack.exit_code, 0) << pack.err;
        std::vector<std::string> expected_lines;
        for (size_t i = 0; i < c.host.size(); ++i) expected_lines.push_back(c.host[i] + " -> " + c.dos[i]);
        // The list of names is expected in byte order of the host names, not in the order of the
        // case, so the expected lines are sorted before the comparison. Bytes compare as unsigned,
        // which puts a name starting with a UTF-8 letter after the ASCII ones.
        std::sort(expected_lines.begin(), expected_lines.end());
        std::vector<std::string> lines;
        const std::string names = test::read_text(s.dir.file("NAMES.TXT"));
        // Takes lines that end in a newline; a last line without one would be missing from the
        // result and fail the comparison.
        for (size_t at = 0, end; (end = names.find('\n', at)) != std::string::npos; at = end + 1)
            lines.push_back(names.substr(at, end - at));
        EXPECT_EQ(lines, expected_lines);

        const auto [run, made] = s.run();
        // Sorted in a copy, since the table is const and the listing of the extracted tree does
        // not follow the order of the case.
        std::vector<std::string> dos = c.dos;
        std::sort(dos.begin(), dos.end());
        EXPECT_EQ(run.exit_code, 0);
        EXPECT_EQ(made, dos);
    }
}

TEST(PackOptions, PathsThatLeaveTooLittleRoomForDos) {
    // DOS paths: a folder of 8 + 1 + 8 + 1 + 8 + 1 + 8 + 1 + 8 = 44
    // characters leaves 64 - 4 - 44 = 16 for the extraction folder; its
    // file of 12 more (57) leaves 80 - 4 - 57 = 19.
    const std::string folder = "AAAAAAAA/BBBBBBBB/CCCCCCCC/DDDDDDDD/EEEEEEEE";
    // (--path-room, --strict, warnings, exit code)
    const struct {
        // A warning comes when the room asked for exceeds the room left: 16 still fits the folder,
        // 17 does not, and 20 is also more than the file's 19.
        std::string room;
        bool strict;
        size_t warnings;
        // With --strict a warning becomes exit code 1 and no GAME.EXE is left; with nothing to
        // warn about, --strict changes nothing.
        int exit_code;
    } cases[] = {
        {"16", false, 0, 0},  // the default
        {"17", false, 1, 0},  // the deepest folder
        {"20", false, 2, 0},  // and its file
        {"20", true, 2, 1},   {"16", true, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.room + (c.strict ? " strict" : ""));
        Source s(Files{{folder + "/FILE0001.TXT", "f"}});
        std::vector<std::string> flags{"--path-room", c.room};
        if (c.strict) flags.push_back("--strict");
        const test::RunResult pack = s.pack(flags);
        EXPECT_EQ(pack.exit_code, c.exit_code) << pack.err;
        size_t named = 0;
        // Counts how often the phrase occurs, once for each path warned about. Moving on by one
        // character from each match keeps the search from finding the same one again.
        for (size_t at = 0; (at = pack.err.find(" characters for the folder it is extracted into", at)) !=
                            std::string::npos;
             ++at)
            ++named;
        EXPECT_EQ(named, c.warnings) << pack.err;
        EXPECT_EQ(test::file_exists(s.dir.file("GAME.EXE")), c.exit_code == 0);
        if (c.warnings > 0) {
            EXPECT_NE(pack.err.find("(DOS path AAAAAAAA\\BBBBBBBB"), std::string::npos) << pack.err;
        }
    }

    // Deeper than DOS can go even at a drive's root.
    Source deep(Files{{folder + "/FFFFFFFF/GGGGGGGG/HHHHHHHH/X.TXT", "x"}});
    // The folder is now 44 + 3 * 9 = 71 characters, over the limit of 64 with nothing in front of
    // it. Without --strict this remains a warning and the pack succeeds.
    const test::RunResult pack = deep.pack({});
    EXPECT_EQ(pack.exit_code, 0);
    EXPECT_NE(pack.err.find("cannot be made by DOS even at a drive's root"), std::string::npos) << pack.err;
}

TEST(PackOptions, DanglingLinkIsNamedAndLeftOut) {
    Source s(Files{{"A.TXT", "a"}, {"sub/B.TXT", "b"}});
    // The target does not exist, so the link has no content to pack. It sits in a subfolder to
    // show that the warning gives the path from the source folder.
    ASSERT_EQ(symlink("no-such-target", (s.src + "/sub/gone.txt").c_str()), 0);
    // A name that would retitle the terminal is shown with its bytes escaped.
    ASSERT_EQ(symlink("no-such-target", (s.src + "/\x1b]0;owned\x07").c_str()), 0);
    const test::RunResult pack = s.pack({});
    ASSERT_EQ(pack.exit_code, 0) << pack.err;
    EXPECT_NE(pack.err.find("warning: 'sub/gone.txt' is a symbolic link to nothing"), std::string::npos) << pack.err;
    EXPECT_NE(pack.err.find("warning: '\\x1B]0;owned\\x07' is a symbolic link"), std::string::npos) << pack.err;
    // The escaped form above is not enough: the raw ESC byte must not appear anywhere else in the
    // messages either.
    EXPECT_EQ(pack.err.find('\x1b'), std::string::npos);
    // Neither link is counted, and the folder that held one of them is still packed with its
    // remaining file.
    EXPECT_NE(pack.out.find(": 2 files in 1 folders"), std::string::npos) << pack.out;
    EXPECT_EQ(s.run().second, (std::vector<std::string>{"A.TXT", "SUB/", "SUB/B.TXT"}));
}

}  // namespace
