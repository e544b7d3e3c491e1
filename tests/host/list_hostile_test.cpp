// `nax list` on hostile archives: a small file whose directory and comment
// decode to hundreds of megabytes is listed in bounded memory, control
// bytes in names never reach the terminal raw, and records that claim too
// long a shared prefix are marked damaged (by `nax test` too), as is a
// directory of more files than a run takes; `nax test` gives each file its
// own verdict when the run passes some over, and refuses the names a run to
// disk refuses.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/crafted_file.h"
#include "support/test_support.h"

namespace {

struct ListRun {
    std::string tail;  // the last bytes of standard output
    int exit_code = -1;
    long peak_kb = 0;  // the largest resident set the run had
};

// Runs `nax list FILE` keeping only the end of what it prints (a listing of
// millions of lines), and measures its peak resident memory through
// peak_memory.  The address sanitizer's quarantine of freed blocks is turned
// off for the run, so that the peak is what the program keeps, not what the
// sanitizer does.
ListRun list_with_peak(const test::TempDir& dir, const std::string& file) {
    const test::TempDir io;
    const std::string peak_path = io.file("peak");
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) return {};
    const pid_t pid = fork();
    if (pid == 0) {
        const char* options = std::getenv("ASAN_OPTIONS");
        setenv("ASAN_OPTIONS", (std::string(options ? options : "") + ":quarantine_size_mb=0").c_str(), 1);
        dup2(pipe_fds[1], 1);
        close(pipe_fds[0]);
        close(pipe_fds[1]);
        if (chdir(dir.path().c_str()) != 0) _exit(127);
        execl(NAX_PEAK_MEMORY, NAX_PEAK_MEMORY, peak_path.c_str(), NAX_BINARY, "list", file.c_str(),
              static_cast<char*>(nullptr));
        _exit(127);
    }
    close(pipe_fds[1]);
    ListRun run;
    char buffer[65536];
    for (;;) {
        const ssize_t n = read(pipe_fds[0], buffer, sizeof buffer);
        if (n <= 0) break;
        run.tail.append(buffer, static_cast<size_t>(n));
        if (run.tail.size() > 8192) run.tail.erase(0, run.tail.size() - 4096);
    }
    close(pipe_fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.peak_kb = std::atol(test::read_text(peak_path).c_str());
    return run;
}

TEST(ListHostile, DecodingBombsAreListedInBoundedMemory) {
    const struct {
        const char* what;
        const char* recipe;
        int exit_code;
        std::vector<std::string> shown;  // in the listing's last lines
    } cases[] = {
        // 1 MB on disk: a folder record 3,134,693 times over (88 MB of
        // directory) and an 88 MB text comment, both as long matches.  Held
        // whole, with a path per folder, they took 335 MB.
        {"a long directory and comment",
         R"({"entries": [["dir", "DIR"]], "directory_repeat": 3134693, "text_comment": "41",
             "text_comment_repeat": 87771428})",
         0,
         {"0 files, 3134693 folders, 0 bytes\n", "  text comment, 87771428 bytes ("}},
        // 1.1 MB on disk: 200 text comments of 1.1 MB each.  Each kept its
        // first megabyte, 211 MB in all.
        {"many comments",
         R"({"entries": [["file", "A.TXT", "6869"]], "text_comment": "4142", "text_comment_repeat": 550000,
             "text_comments": 200})",
         0,
         {"  text comment, 1100000 bytes ("}},
        // 97 KB on disk: 6000 recovery records without a body, each of
        // which finds a bad sector in most of the 4-byte sectors behind it.
        // With the list of them kept for each record, 250 MB; only the first
        // record's sectors are read, as in a run.
        {"many recovery records",
         R"({"entries": [["file", "A.TXT", "6869"]], "empty_recovery_records": 6000})",
         1,
         {"  recovery record: 4-byte sectors, 1 areas: not read (a run reads the first record's only)\n"}},
    };
    for (const auto& c : cases) {
        test::TempDir dir;
        test::write_file(dir.file("BOMB.EXE"), test::crafted_file(c.recipe));
        const ListRun run = list_with_peak(dir, "BOMB.EXE");
        EXPECT_EQ(run.exit_code, c.exit_code) << c.what;
        for (const std::string& text : c.shown)
            EXPECT_NE(run.tail.find(text), std::string::npos) << c.what << ": " << text << " in:\n" << run.tail;
        EXPECT_GT(run.peak_kb, 0) << "no figure from peak_memory";
        EXPECT_LT(run.peak_kb, 64 * 1024) << c.what << ": KB at the peak";
    }
}

TEST(ListHostile, FolderPathsBeyondTheStubsPoolAreNotKept) {
    // Each folder lies in the one before.  FOLDER1 .. FOLDER43 fill 8163
    // of the stub's 8192 bytes of folder paths, FOLDER44's path does not
    // fit: the stub makes neither it nor any folder behind it.
    std::string entries = R"(["dir", "FOLDER1"])";
    std::string path = "FOLDER1";
    for (int i = 2; i <= 46; ++i) {
        path += "\\\\FOLDER" + std::to_string(i);
        entries += R"(, ["dir", ")" + path + "\"]";
    }
    test::TempDir dir;
    test::write_file(dir.file("DEEP.EXE"), test::crafted_file(R"({"entries": [)" + entries + "]}"));
    const test::RunResult list = test::run_nax({"list", "DEEP.EXE"}, dir.path());
    EXPECT_EQ(list.exit_code, 0);
    const std::string note =
        "(the folder paths from here on do not fit the stub's 8192-byte path pool: it makes none of these folders)\n";
    const size_t at = list.out.find(note);
    ASSERT_NE(at, std::string::npos) << list.out;
    EXPECT_NE(list.out.rfind("\\FOLDER43\\\n", at), std::string::npos) << list.out;
    const size_t next = at + note.size();
    const std::string line = list.out.substr(next, list.out.find('\n', next) + 1 - next);
    EXPECT_EQ(line.substr(line.size() - 11), "\\FOLDER44\\\n") << line;
    EXPECT_NE(list.out.find("  ?\\FOLDER45\\\n", at), std::string::npos) << list.out;
    EXPECT_NE(list.out.find("  ?\\FOLDER46\\\n", at), std::string::npos) << list.out;
    EXPECT_NE(list.out.find("0 files, 46 folders, 0 bytes\n"), std::string::npos) << list.out;
}

TEST(ListHostile, ControlBytesInNamesAreShownEscaped) {
    const struct {
        const char* name;  // as the recipe's JSON writes it (latin-1)
        const char* shown;
    } cases[] = {
        {R"(\u001b]0;T\u0007.TX)", R"(\x1B]0;T\x07.TX)"},  // a window title
        {R"(A\u001b[2JB)", R"(A\x1B[2JB)"},                // clear the screen
        {R"(\u009b6nC)", R"(\x9B6nC)"},                    // CSI in one byte, a status report
        {R"(DEL\u007f)", R"(DEL\x7F)"},
        {R"(\u0090T.TXT)", R"(\x90T.TXT)"},  // a code page 437 letter is no character here
        {"PLAIN.TXT", "PLAIN.TXT"},
    };
    std::string entries = R"(["dir", "D\u001bc"], ["file", "D\u001bc\\IN.TXT"])";
    for (const auto& c : cases) entries += std::string(R"(, ["file", ")") + c.name + "\"]";
    test::TempDir dir;
    test::write_file(dir.file("NAMES.EXE"), test::crafted_file(R"({"entries": [)" + entries + "]}"));
    const test::RunResult list = test::run_nax({"list", "NAMES.EXE"}, dir.path());
    EXPECT_EQ(list.exit_code, 0);
    for (const auto& c : cases)
        EXPECT_NE(list.out.find(std::string("  ") + c.shown + "\n"), std::string::npos) << c.shown << " in:\n"
                                                                                        << list.out;
    EXPECT_NE(list.out.find(R"(  D\x1Bc\)"
                            "\n"),
              std::string::npos)
        << list.out;
    EXPECT_NE(list.out.find(R"(  D\x1Bc\IN.TXT)"
                            "\n"),
              std::string::npos)
        << list.out;
    for (const char raw : {'\x1B', '\a', '\x7F', '\x9B', '\x90'})
        EXPECT_EQ(list.out.find(raw), std::string::npos) << static_cast<int>(raw) << " in:\n" << list.out;
}

// B and C share all they may; D claims 80 bytes of C's 10, which the run
// takes from A's bytes still in the prefix store.
TEST(ListHostile, SharedPrefixesLongerThanTheFilesAreMarkedDamaged) {
    std::string a;  // bytes 0 to 99, as the recipe's hex
    for (int i = 0; i < 100; ++i) {
        char byte[3];
        std::snprintf(byte, sizeof byte, "%02X", i);
        a += byte;
    }
    const std::string recipe = R"({"method": 4, "entries": [["file", "A.BIN", ")" + a + R"("], ["file", "B.BIN", ")" +
                               a + R"(", 100], ["file", "C.BIN", ")" + a.substr(0, 20) +
                               R"(", 10], ["file", "D.BIN", ")" + std::string(160, '0') + std::string(20, '6') +
                               R"(", 80]]})";
    test::TempDir dir;
    test::write_file(dir.file("PREFIX.EXE"), test::crafted_file(recipe));
    const std::string kDamaged = "more than the files have, a damaged record";
    const struct {
        std::vector<std::string> args;
        int exit_code;
        std::vector<std::string> shown;
    } cases[] = {
        {{"list", "PREFIX.EXE"},
         1,
         {"B.BIN  (first 100 bytes shared with the file before)\n",
          "C.BIN  (first 10 bytes shared with the file before)\n",
          "D.BIN  (first 80 bytes shared with the file before: " + kDamaged + ")\n"}},
        {{"list", "--json", "PREFIX.EXE"},
         1,
         {R"("intact":false)", R"("path":"D.BIN","shared":80,"shared_too_long":true)"}},
        {{"test", "PREFIX.EXE"},
         2,
         {"  OK          A.BIN\n", "  OK          C.BIN\n", "  damaged     D.BIN\n", "3 OK, 1 failed"}},
    };
    for (const auto& c : cases) {
        const test::RunResult run = test::run_nax(c.args, dir.path());
        EXPECT_EQ(run.exit_code, c.exit_code) << c.args[1] << ":\n" << run.out;
        for (const std::string& text : c.shown)
            EXPECT_NE(run.out.find(text), std::string::npos) << text << " in:\n" << run.out;
    }
    // Only D's line is marked.
    const std::string listing = test::run_nax({"list", "PREFIX.EXE"}, dir.path()).out;
    EXPECT_EQ(listing.find(kDamaged), listing.rfind(kDamaged)) << listing;
}

// The run passes over a file whose path it refuses: nax test gives that
// file no output's verdict, and the files behind it keep their own.  A name
// DOS refuses is refused without a disk too (nax test, nax run -p), and the
// last file passed over is one the run reached.
TEST(ListHostile, FilesTheRunPassesOverDoNotShiftTheVerdicts) {
    test::TempDir dir;
    test::write_file(dir.file("PASSED.EXE"), test::crafted_file(R"({"entries": [["file", "NUL", "78"],
        ["file", "...", "79"], ["file", "A.TXT", "616161"], ["file", "B.TXT", "62"], ["file", "A\u0007B", "7a"],
        ["file", "C.TXT", "63"], ["file", "CON", "7a"]]})"));
    const test::RunResult run = test::run_nax({"test", "PASSED.EXE"}, dir.path());
    EXPECT_EQ(run.exit_code, 1) << run.out;
    for (const char* line :
         {"  not written NUL\n", "  not written ...\n", "  OK          A.TXT\n", "  OK          B.TXT\n",
          "  not written A\\x07B\n", "  OK          C.TXT\n", "  not written CON\n", "7 files: 3 OK, 4 failed"})
        EXPECT_NE(run.out.find(line), std::string::npos) << line << " in:\n" << run.out;
    const test::RunResult out = test::run_nax({"run", "-p", "PASSED.EXE"}, dir.path());
    EXPECT_EQ(out.exit_code, 1) << out.err;
    EXPECT_EQ(out.out, "aaabc");
}

// One file record 65536 times over: a run refuses the directory, and nax
// list and nax test say why.
TEST(ListHostile, MoreFileRecordsThanARunTakesAreDamage) {
    test::TempDir dir;
    test::write_file(dir.file("MANY.EXE"),
                     test::crafted_file(R"({"entries": [["file", "A.TXT", ""]], "directory_repeat": 65536})"));
    const std::string why = "directory: holds 65536 file records, more than a run takes (65535)\n";
    const struct {
        std::vector<std::string> args;
        int exit_code;
        std::string shown;
    } cases[] = {
        {{"list", "MANY.EXE"}, 1, "\n" + why},
        {{"test", "MANY.EXE"}, 2, "\n  " + why},
        {{"list", "--json", "MANY.EXE"}, 1, R"("intact":false)"},
    };
    for (const auto& c : cases) {
        const test::RunResult run = test::run_nax(c.args, dir.path());
        EXPECT_EQ(run.exit_code, c.exit_code) << c.args[0] << ":\n" << run.out;
        EXPECT_NE(run.out.find(c.shown), std::string::npos) << c.shown << " in:\n" << run.out;
    }
}

// A host file's name is any bytes: JSON writes those of no UTF-8 character
// as U+FFFD, for an archive and for a file that is none alike.
TEST(ListHostile, FileNamesThatAreNotUtf8AreReplacedInJson) {
    test::TempDir dir;
    const struct {
        std::string name;
        test::Bytes content;
        int exit_code;
        const char* file;  // the name as the JSON gives it
    } cases[] = {
        {"N\xFF.EXE", test::crafted_file(R"({"entries": [["file", "A.TXT", "6869"]]})"), 0, "N\uFFFD.EXE"},
        {"M\xC3.EXE", test::Bytes{'M', 'Z'}, 1, "M\uFFFD.EXE"},
    };
    for (const auto& c : cases) {
        test::write_file(dir.file(c.name), c.content);
        const test::RunResult run = test::run_nax({"list", "--json", c.name}, dir.path());
        EXPECT_EQ(run.exit_code, c.exit_code) << c.file << ":\n" << run.out << run.err;
        nlohmann::json doc;
        ASSERT_NO_THROW(doc = nlohmann::json::parse(run.out)) << run.out;
        EXPECT_EQ(doc["archives"][0]["file"], nlohmann::json::parse(std::string("\"") + c.file + "\"")) << run.out;
    }
}

}  // namespace
