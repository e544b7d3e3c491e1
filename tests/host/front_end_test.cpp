// nax run's options, nax test and nax list's listings, end to end through
// the nax binary on archives made by nax pack.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "screen/screen_png.h"
#include "screen/vga_font.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using test::RunResult;
using test::TempDir;

// Bytes that do not compress, so that the file data fill the stream.
std::string noise(size_t size) {
    // Starts from the same seed on every call, so kFiles holds the same bytes in each run and a
    // failure can be reproduced.
    std::string out;
    uint32_t x = 12345;
    for (size_t i = 0; i < size; ++i) {
        // The product runs past 32 bits and wraps, which is well defined for an unsigned type.
        x = x * 1103515245 + 12345;
        // The top byte is taken because the low bits of such a generator repeat after short
        // periods, and repeating bytes would compress.
        out += static_cast<char>(x >> 24);
    }
    return out;
}

// One file to pack and, later, the contents to expect for it. The tests join path to a host folder
// as it stands; dos_path gives the form with backslashes that the listings show.
struct SourceFile {
    std::string path;  // in the source tree, which is its DOS path too
    std::string data;
};

// Tests rely on the order and the number of these: some index the first three, some expect "4
// files" or "4 of 4 files", and the overwrite test types four answers. A file added here changes
// all of those. GAME.DAT is far larger than the other three together, so the middle of the file
// data falls among its bytes.
const std::vector<SourceFile> kFiles = {
    {"README.TXT", "read me first\r\n"},
    {"DOCS/MANUAL.TXT", "the manual, with more words in it than the readme\r\n"},
    {"DOCS/NOTES.DOC", "notes\r\n"},
    {"BIN/GAME.DAT", noise(3000)},
};

// 1994-03-01 12:30:04 local time, a DOS time to the second.
constexpr time_t kPackedTime = 762525004;

// Packs kFiles (and `extra` pack options) into DIR/GAME.EXE.
std::string pack(const TempDir& work, const std::vector<std::string>& extra = {}) {
    // The tree stays in the work folder beside GAME.EXE after packing. A second call with the same
    // folder writes the same files again and packs them anew.
    const std::string source = work.file("source");
    for (const SourceFile& f : kFiles) {
        // For README.TXT the parent is the source folder itself, so this also makes the root of
        // the tree.
        fs::create_directories(fs::path(source + "/" + f.path).parent_path());
        test::write_file(source + "/" + f.path, f.data);
        // Set after the write, since writing gives the file the current time. The JSON listing is
        // later compared with this time.
        struct utimbuf times {kPackedTime, kPackedTime};
        utime((source + "/" + f.path).c_str(), &times);
    }
    std::vector<std::string> args = {"pack", "-q", source, "-o", work.file("GAME.EXE")};
    args.insert(args.end(), extra.begin(), extra.end());
    const RunResult packed = test::run_nax(args, work.path());
    // An EXPECT, since gtest's ASSERT macros return without a value and cannot stand in a function
    // that returns a string. After a failed pack the caller still gets the path and goes on.
    EXPECT_EQ(packed.exit_code, 0) << packed.err;
    return work.file("GAME.EXE");
}

// BIN/GAME.DAT becomes BIN\GAME.DAT, so that a path of kFiles can be compared with one from a
// listing.
std::string dos_path(const std::string& path) {
    std::string out = path;
    for (char& c : out)
        if (c == '/') c = '\\';
    return out;
}

// Where the archive starts, as the executable's header declares, and where
// its directory stream starts (the file data lie between the header and it).
uint32_t archive_start(const test::Bytes& bytes) {
    // Too short for the two header fields read below, which end at byte 5.
    if (bytes.size() < 6) return 0;
    const uint32_t last_page = bytes[2] | bytes[3] << 8;
    const uint32_t pages = bytes[4] | bytes[5] << 8;
    // The header counts 512-byte pages, the last of which may be partly filled; zero bytes in the
    // last page means that it is full. With 3 pages and 100 bytes in the last, the result is 2 *
    // 512 + 100 = 1124; with 3 pages and 0 it is 1536.
    return last_page == 0 ? pages * 512 : (pages - 1) * 512 + last_page;
}
// The archive opens with ten bytes, of which the last four hold the directory's offset, low byte
// first. The offset counts from the archive's start, not from the file's, hence the sum. A file
// that ends before those ten bytes gives the archive's start itself.
uint32_t directory_start(const test::Bytes& bytes) {
    const uint32_t start = archive_start(bytes);
    if (bytes.size() < start + 10) return start;
    return start + (bytes[start + 6] | bytes[start + 7] << 8 | bytes[start + 8] << 16 | bytes[start + 9] << 24);
}

// 64 bytes flipped in the middle of the file data.
void damage_file_data(const std::string& exe) {
    test::Bytes bytes = test::read_file(exe);
    // File data begin after the archive's ten opening bytes. With the archive at 1000 and the
    // directory at 4010, the middle is (1010 + 4010) / 2 = 2510, and bytes 2478 to 2541 are
    // flipped.
    const uint32_t middle = (archive_start(bytes) + 10 + directory_start(bytes)) / 2;
    // The first test also keeps middle - 32 from wrapping below zero. A file without room for all
    // 64 bytes is left as it was.
    if (middle < 32 || middle + 32 > bytes.size()) return;
    // XOR with a value other than zero changes every byte it touches, and the file keeps its
    // length, so the header and the directory stay where they were.
    for (uint32_t i = 0; i < 64; ++i) bytes[middle - 32 + i] ^= 0x5A;
    test::write_file(exe, bytes);
}

// Cut in the middle of the file data, as a download cut short.
void truncate_file_data(const std::string& exe) {
    // The directory lies behind the file data, so the cut takes it away along with the second half
    // of the data. Both offsets come from the bytes read before the file is resized.
    const test::Bytes bytes = test::read_file(exe);
    fs::resize_file(exe, (archive_start(bytes) + 10 + directory_start(bytes)) / 2);
}

TEST(RunOptions, ExtractsIntoAFolder) {
    TempDir work;
    const std::string exe = pack(work);
    struct Case {
        const char* name;
        std::string directory;
    } cases[] = {{"new folder, with parents", work.file("out/a/b")}, {"existing folder", work.file("source")}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::string> before = test::list_tree(work.path());
        // The existing folder is the packed source tree, where each file is already present; -o
        // keeps the run from asking about them, as no keys are given here. The run starts in the
        // work folder, so a file that ignored -d would show up there.
        const RunResult run = test::run_nax({"run", "-o", "-d", c.directory, exe}, work.path());
        EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
        for (const SourceFile& f : kFiles) EXPECT_EQ(test::read_text(c.directory + "/" + f.path), f.data);
        EXPECT_FALSE(test::file_exists(work.file("README.TXT"))) << "nothing lands in the start folder";
    }
}

// Every case starts with all four files present as "OLD", so the contents afterwards show what was
// decided for each. The last case gives no option, which shows that asking is the default.
TEST(RunOptions, OverwritePolicies) {
    TempDir work;
    const std::string exe = pack(work);
    struct Case {
        std::vector<std::string> options;
        // One answer for each file of kFiles, in cases where the run asks.
        std::string keys;
        bool overwritten;
    } cases[] = {
        {{"-o"}, "", true},
        {{"--overwrite=always"}, "", true},
        {{"-n"}, "", false},
        {{"--overwrite", "never"}, "", false},
        {{"--overwrite=ask"}, "yyyy", true},
        {{}, "nnnn", false},
    };
    // The transcript with a policy is the one the keys give.
    std::string keyed[2];
    for (const Case& c : cases) {
        std::string label;
        for (const std::string& o : c.options) label += o + " ";
        SCOPED_TRACE(label + "keys " + c.keys);
        // A fresh folder for each case, so that files overwritten in one do not count for the
        // next.
        TempDir target;
        for (const SourceFile& f : kFiles) {
            fs::create_directories(fs::path(target.file(f.path)).parent_path());
            test::write_file(target.file(f.path), "OLD");
        }
        std::vector<std::string> args = {"run"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back(exe);
        const RunResult run = test::run_nax(args, target.path(), c.keys);
        // Files kept at the user's wish are no failure: the code is 0 for both outcomes.
        EXPECT_EQ(run.exit_code, 0) << run.err;
        for (const SourceFile& f : kFiles)
            EXPECT_EQ(test::read_text(target.file(f.path)), c.overwritten ? f.data : "OLD") << f.path;
        // One reference for each outcome. The first case with that outcome sets it, and the later
        // ones, whether decided by an option or by keys, must print exactly the same text.
        std::string& expected = keyed[c.overwritten ? 1 : 0];
        if (expected.empty()) expected = run.out;
        EXPECT_EQ(run.out, expected);
    }
}

// A single flipped bit is within what the recovery record can mend. Agreeing leads to code 0 and
// all the files; declining leads to code 2.
TEST(RunOptions, RepairPolicies) {
    struct Case {
        std::vector<std::string> options;
        std::string keys;
        bool repaired;
        int exit_code;
    } cases[] = {
        {{"--repair=yes"}, "", true, 0},
        {{"--repair", "no"}, "", false, 2},
        {{"--repair=ask"}, "y", true, 0},
        {{}, "n", false, 2},
    };
    // The transcript with a policy is the one the key gives.
    std::string keyed[2];
    for (const Case& c : cases) {
        std::string label;
        for (const std::string& o : c.options) label += o + " ";
        SCOPED_TRACE(label + "keys " + c.keys);
        // Packed anew for each case, since a repair changes the archive on disk.
        TempDir work;
        const std::string exe = pack(work);
        const test::Bytes intact = test::read_file(exe);
        test::Bytes damaged = intact;
        // Byte 20 is past the archive's ten opening bytes, so the bit flipped is in the file data
        // and the directory can still be found.
        damaged[archive_start(damaged) + 20] ^= 0x01;
        test::write_file(exe, damaged);
        std::vector<std::string> args = {"run"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back(exe);
        // The run starts in a folder apart from the archive's, so what it extracts does not mix
        // with the source tree.
        TempDir target;
        const RunResult run = test::run_nax(args, target.path(), c.keys);
        EXPECT_EQ(run.exit_code, c.exit_code) << run.out << run.err;
        // The repair is made in the archive file itself and must restore it byte for byte. Where
        // it is declined, the file must still differ from the intact one.
        EXPECT_EQ(test::read_file(exe) == intact, c.repaired);
        // The files come from the repaired bytes, not from what was decoded
        // of the damaged ones while the record was checked.
        if (c.repaired) {
            for (const SourceFile& f : kFiles) EXPECT_EQ(test::read_text(target.file(f.path)), f.data) << f.path;
        }
        // As with the overwrite policies, the first case of each outcome sets the text that the
        // later ones must match.
        std::string& expected = keyed[c.repaired ? 1 : 0];
        if (expected.empty()) expected = run.out;
        EXPECT_EQ(run.out, expected);
    }
}

TEST(RunOptions, PatternsPickFiles) {
    TempDir work;
    const std::string exe = pack(work);
    struct Case {
        std::vector<std::string> patterns;  // what follows the file, -x and its patterns too
        // Compared with the whole tree, so a file or folder too many fails as surely as one that
        // is missing.
        std::vector<std::string> written;   // sorted tree, folders end in '/'
        std::string warning = "";
    } cases[] = {
        {{"DOCS\\*.TXT"}, {"DOCS/", "DOCS/MANUAL.TXT"}},
        {{"*.txt"}, {"DOCS/", "DOCS/MANUAL.TXT", "README.TXT"}},
        {{"docs/notes.doc", "BIN\\GAME.???"}, {"BIN/", "BIN/GAME.DAT", "DOCS/", "DOCS/NOTES.DOC"}},
        {{"*.*"}, {"BIN/", "BIN/GAME.DAT", "DOCS/", "DOCS/MANUAL.TXT", "DOCS/NOTES.DOC", "README.TXT"}},
        // Exclusions pass over what they match, whatever picked it, and
        // the folders whose files they all pass over.
        {{"-x", "*.doc"}, {"BIN/", "BIN/GAME.DAT", "DOCS/", "DOCS/MANUAL.TXT", "README.TXT"}},
        {{"*.TXT", "-x", "DOCS\\*"}, {"README.TXT"}},
        {{"-x", "bin/*.*", "README.TXT"}, {"DOCS/", "DOCS/MANUAL.TXT", "DOCS/NOTES.DOC"}},
        // *N* picks the folder BIN by its name, not for a file in it: an
        // exclusion elsewhere leaves it as it is.
        {{"*N*", "-x", "*.DOC"}, {"BIN/", "DOCS/", "DOCS/MANUAL.TXT"}},
        {{"--exclude=*.BAK"},
         {"BIN/", "BIN/GAME.DAT", "DOCS/", "DOCS/MANUAL.TXT", "DOCS/NOTES.DOC", "README.TXT"},
         "warning: no file matches '-x *.BAK'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.patterns.back());
        TempDir target;
        std::vector<std::string> args = {"run", exe};
        args.insert(args.end(), c.patterns.begin(), c.patterns.end());
        const RunResult run = test::run_nax(args, target.path());
        // An exclusion that matches nothing is only warned about and leaves the code at 0, unlike
        // a picking pattern that matches nothing, which ends the run with 11 in
        // BadInputWritesNothing.
        EXPECT_EQ(run.exit_code, 0) << run.err;
        EXPECT_EQ(test::list_tree(target.path()), c.written);
        if (c.warning.empty()) {
            EXPECT_EQ(run.err, "");
        } else {
            EXPECT_NE(run.err.find(c.warning), std::string::npos) << run.err;
        }
        // The count line counts every file of the archive.
        EXPECT_NE(run.out.find("4 of 4 files."), std::string::npos) << run.out;
    }
}

// The first case pairs a pattern that matches with one that does not: README.TXT could be written
// for *.TXT, yet the run must refuse before it writes anything.
TEST(RunOptions, BadInputWritesNothing) {
    TempDir work;
    const std::string exe = pack(work);
    test::write_file(work.file("a_file"), "x");
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int exit_code;
        std::string message;
    } cases[] = {
        {"a pattern that matches nothing", {"run", exe, "*.TXT", "NOSUCH.*"}, 11, "no file matches 'NOSUCH.*'"},
        {"-d that is a file", {"run", "-d", work.file("a_file"), exe}, 2, "not a folder"},
        {"a wrong key", {"run", "--key", "01020304", exe}, 2, ""},
        {"a key that is no key", {"run", "--key", "xyz", exe}, 2, "eight hex digits"},
        {"-o with -n's long form", {"run", "--overwrite=sometimes", exe}, 2, "--overwrite"},
        // The folders -d made are gone again.
        {"a wrong key, into new folders", {"run", "--key", "01020304", "-d", "new/sub/", exe}, 2, ""},
        {"no such archive, into a new folder", {"run", "-d", "new", work.file("NOSUCH.EXE")}, 2, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The run starts in an empty folder apart from the archive's, and the relative -d paths
        // are made below it. An empty tree afterwards therefore covers both stray files and
        // folders left behind.
        TempDir target;
        const RunResult run = test::run_nax(c.args, target.path());
        EXPECT_EQ(run.exit_code, c.exit_code) << run.out << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_EQ(test::list_tree(target.path()), std::vector<std::string>{}) << "nothing written";
    }
}

TEST(RunOptions, StdoutCarriesOnlyTheFiles) {
    TempDir work;
    const std::string exe = pack(work);
    struct Case {
        std::vector<std::string> patterns;
        // Several files follow one another in the archive's order with nothing between them, so
        // DOCS\*.* gives the manual and then the notes.
        std::string bytes;
    } cases[] = {
        {{"README.TXT"}, kFiles[0].data},
        {{"DOCS\\*.*"}, kFiles[1].data + kFiles[2].data},
        {{"DOCS\\*.*", "-x", "*.DOC"}, kFiles[1].data},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.patterns[0]);
        TempDir target;
        // A file of the same name is not asked about, nor touched.
        test::write_file(target.file("README.TXT"), "OLD");
        std::vector<std::string> args = {"run", "-p", exe};
        args.insert(args.end(), c.patterns.begin(), c.patterns.end());
        const RunResult run = test::run_nax(args, target.path());
        EXPECT_EQ(run.exit_code, 0) << run.err;
        // Compared whole, since a single message among the data would spoil what a pipe receives.
        EXPECT_EQ(run.out, c.bytes);
        EXPECT_NE(run.err.find("OK."), std::string::npos) << "the stub's messages go to standard error";
        EXPECT_EQ(test::list_tree(target.path()), std::vector<std::string>{"README.TXT"});
        EXPECT_EQ(test::read_text(target.file("README.TXT")), "OLD");
    }
}

// Each case packs, spoils the archive and tests it. What the command can tell depends on the
// checks packed in: the recovery record, the CRCs or, without both, the stream's structure alone.
TEST(TestCommand, ReportsEachFile) {
    TempDir work;
    struct Case {
        const char* name;
        std::vector<std::string> pack_options;
        // Run on the packed archive before the test; null leaves it intact.
        void (*spoil)(const std::string& exe);
        // -1 leaves the code unchecked: without CRCs or a recovery record, flipped bytes may still
        // decode as a well-formed stream, so the outcome is not fixed.
        int exit_code;
        // Each is looked for anywhere in the output, in no particular order.
        std::vector<std::string> lines;
    } cases[] = {
        {"intact", {}, nullptr, 0, {"OK          README.TXT", "4 files: 4 OK, 0 failed", "result: OK"}},
        {"damaged, with CRCs", {"--no-recovery"}, damage_file_data, 2, {"CRC error", "result: damaged"}},
        {"damaged, with a recovery record",
         {},
         damage_file_data,
         2,
         {"recovery record: bad sectors found", "result: damaged"}},
        {"damaged, without CRCs or a recovery record",
         {"--no-recovery", "--no-crc"},
         damage_file_data,
         -1,
         {"only the stream's structure could be checked"}},
        {"truncated",
         {},
         truncate_file_data,
         2,
         {"result: damaged"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir folder;
        const std::string exe = pack(folder, c.pack_options);
        if (c.spoil != nullptr) c.spoil(exe);
        // Taken after the archive was spoiled, so that the comparison below covers the test
        // command alone.
        const std::vector<std::string> before = test::list_tree(folder.path());
        const RunResult run = test::run_nax({"test", exe}, folder.path());
        if (c.exit_code >= 0) {
            EXPECT_EQ(run.exit_code, c.exit_code) << run.out << run.err;
        }
        for (const std::string& line : c.lines) EXPECT_NE(run.out.find(line), std::string::npos) << run.out;
        EXPECT_EQ(test::list_tree(folder.path()), before) << "nothing written";
    }
}

// The good archive comes first, and its code 0 must not stand for the whole run. Both headings
// must appear, so neither file is passed over in the report.
TEST(TestCommand, SeveralFilesGiveTheWorstCode) {
    TempDir work;
    const std::string good = pack(work);
    test::write_file(work.file("NOT.EXE"), "not an archive");
    const RunResult run = test::run_nax({"test", good, work.file("NOT.EXE")}, work.path());
    EXPECT_EQ(run.exit_code, 2) << run.out;
    EXPECT_NE(run.out.find("GAME.EXE:"), std::string::npos);
    EXPECT_NE(run.out.find("NOT.EXE:"), std::string::npos);
}

TEST(ListCommand, JsonGivesWhatWasPacked) {
    TempDir work;
    test::write_file(work.file("comment.txt"), "Hello\r\n");
    const std::string exe = pack(work, {"--comment", work.file("comment.txt")});
    const RunResult run = test::run_nax({"list", "--json", exe}, work.path());
    // An ASSERT, since parsing the output of a failed run would throw.
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const nlohmann::json doc = nlohmann::json::parse(run.out);
    // Checked before the index below, as reading past the end of a const JSON array is undefined.
    ASSERT_EQ(doc["archives"].size(), 1u);
    const nlohmann::json& archive = doc["archives"][0];
    EXPECT_TRUE(archive["error"].is_null());
    EXPECT_TRUE(archive["intact"].get<bool>());
    EXPECT_GT(archive["stub_bytes"].get<uint32_t>(), 0u);
    EXPECT_TRUE(archive["key_from_file"].get<bool>());
    std::vector<std::string> files;
    for (const nlohmann::json& entry : archive["entries"]) {
        const std::string path = entry["path"];
        // BIN and DOCS have entries of their own, but kFiles lists files alone.
        if (entry["kind"] == "folder") continue;
        files.push_back(path);
        const auto packed = std::find_if(kFiles.begin(), kFiles.end(),
                                         [&](const SourceFile& f) { return dos_path(f.path) == path; });
        // Stops the test before packed is dereferenced, should the listing name a file that was
        // not packed.
        ASSERT_NE(packed, kFiles.end()) << path;
        EXPECT_EQ(entry["size"].get<size_t>(), packed->data.size()) << path;
        char when[32];
        struct tm local {};
        // The expected text is worked out in the local zone, as the listing's is, so the test
        // holds in whatever zone it runs.
        localtime_r(&kPackedTime, &local);
        std::strftime(when, sizeof when, "%Y-%m-%dT%H:%M:%S", &local);
        EXPECT_EQ(entry["time"], when) << path;
        // Just the form is checked: eight digits, leading zeros kept.
        EXPECT_EQ(entry["crc"].get<std::string>().size(), 8u) << path;
    }
    // The loop catches paths that were not packed; the count catches entries that are missing.
    EXPECT_EQ(files.size(), kFiles.size());
    ASSERT_EQ(archive["comments"].size(), 1u);
    EXPECT_EQ(archive["comments"][0]["kind"], "text");
    // Packed with CR LF, listed with a line feed alone.
    EXPECT_EQ(archive["comments"][0]["text"], "Hello\n");
    // No option asked for the record: pack adds one unless --no-recovery is given.
    EXPECT_EQ(archive["recovery_record"]["verdict"], "intact");
}

TEST(ListCommand, BadInput) {
    TempDir work;
    const std::string exe = pack(work);
    test::write_file(work.file("NOT.EXE"), "MZ but no archive");
    test::write_file(work.file("HUGE.EXE"), "MZ");
    // off_t{5} makes the shift a 64-bit one; 5 << 30 as an int would overflow. The file is then 5
    // GiB long, 1 GiB above the limit.
    ASSERT_EQ(::truncate(work.file("HUGE.EXE").c_str(), off_t{5} << 30), 0);  // sparse
    struct Case {
        const char* name;
        std::vector<std::string> args;
        // list gives 1 for an archive it cannot read, where run gives 2 for the same wrong key.
        int exit_code;
        std::string found;
    } cases[] = {
        {"--json on a file that is no archive", {"list", "--json", work.file("NOT.EXE")}, 1, "\"error\":\"holds no archive"},
        {"a wrong key", {"list", "--key", "01020304", exe}, 1, "does not decode"},
        {"a missing file", {"list", work.file("NONE.EXE")}, 1, "cannot be opened"},
        // Opened, but every read fails.
        {"a folder", {"list", work.path()}, 1, "cannot be read: Is a directory"},
        // Refused by its size, not read into memory first.
        {"a file beyond 4 GiB", {"list", work.file("HUGE.EXE")}, 1, "is larger than a DOS file can be"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RunResult run = test::run_nax(c.args, work.path());
        EXPECT_EQ(run.exit_code, c.exit_code) << run.out << run.err;
        // With --json the error is part of the document on standard output, otherwise it is a
        // message, so the two streams are searched together.
        EXPECT_NE((run.out + run.err).find(c.found), std::string::npos) << run.out << run.err;
    }
}

// The names come with DOS separators, and a folder ends in a backslash, which tells it from a
// file.
TEST(ListCommand, SeveralFilesAndNames) {
    TempDir work;
    const std::string exe = pack(work);
    const RunResult names = test::run_nax({"list", "-1", exe}, work.path());
    EXPECT_EQ(names.exit_code, 0);
    // In the directory's order.
    EXPECT_EQ(names.out, "README.TXT\nBIN\\\nBIN\\GAME.DAT\nDOCS\\\nDOCS\\MANUAL.TXT\nDOCS\\NOTES.DOC\n");
    // The same archive twice must be listed twice, not merged into one.
    const RunResult both = test::run_nax({"list", exe, exe}, work.path());
    EXPECT_EQ(both.exit_code, 0);
    // rfind from position 0 can match at the very start alone, so the output must begin with the
    // heading. The check after it wants a blank line before the second one.
    EXPECT_EQ(both.out.rfind(exe + ": archive at", 0), 0u) << both.out;
    EXPECT_NE(both.out.find("\n\n" + exe + ": archive at"), std::string::npos) << both.out;
}

// Reads a PNG as 8-bit RGB.
std::vector<uint8_t> read_png(const std::string& path, int* width, int* height) {
    // libpng's simplified interface wants the structure zeroed and its version set before the
    // first call.
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return {};
    // Set between the two calls: the first fills in the file's own format, and the second converts
    // to the one found here. PNG_IMAGE_SIZE depends on it too, 3 bytes a pixel for RGB.
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
    // A row stride of 0 means rows without padding, which the pixel index in the screen test
    // counts on. On failure the result is empty and width and height keep the caller's values.
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) return {};
    *width = static_cast<int>(image.width);
    *height = static_cast<int>(image.height);
    return pixels;
}

TEST(ListCommand, ScreensAsTextAndAsPictures) {
    TempDir work;
    // Row 0: "Hi" in yellow on blue, then a box corner in bright white on red.
    const std::string cells = std::string("H\x1Ei\x1E\xC9\x4F", 6);
    // Three cells of two bytes, the character and then its attribute. The rest of the 80 by 25
    // screen is not in the file.
    test::write_file(work.file("screen.bin"), cells);
    const std::string exe = pack(work, {"--screen", work.file("screen.bin")});

    const RunResult shown = test::run_nax({"list", "--comments", exe}, work.path());
    EXPECT_EQ(shown.exit_code, 0) << shown.err;
    // The character 0xC9 of the PC's code page comes out as the Unicode box corner U+2554, and the
    // row ends right behind it, without the blanks up to column 80.
    EXPECT_NE(shown.out.find("--- screen comment 1 ---\nHi\u2554\n"), std::string::npos) << shown.out;

    // The folder shots does not exist yet; the command has to make it.
    const RunResult saved = test::run_nax({"list", "--save-screens", work.file("shots"), exe}, work.path());
    EXPECT_EQ(saved.exit_code, 0) << saved.err;
    int width = 0, height = 0;
    const std::vector<uint8_t> pixels = read_png(work.file("shots/GAME-screen-1.png"), &width, &height);
    // 80 columns of 8 pixels by 25 rows of 16. An ASSERT, since the loops below index pixels by
    // these sizes and would read past the end of a smaller picture.
    ASSERT_EQ(width, 640);
    ASSERT_EQ(height, 400);
    // Each cell against the font's glyph in its colours; the cells behind
    // the comment are blank grey on black.
    for (int row = 0; row < 25; ++row)
        for (int column = 0; column < 80; ++column) {
            uint8_t character = ' ', attribute = 0x07;
            if (row == 0 && column < 3) {
                character = static_cast<uint8_t>(cells[column * 2]);
                attribute = static_cast<uint8_t>(cells[column * 2 + 1]);
            }
            for (int y = 0; y < 16; ++y)
                for (int x = 0; x < 8; ++x) {
                    // The glyph's leftmost pixel is the highest bit of its row.
                    const bool ink = (nax::kVgaFont[character][y] >> (7 - x)) & 1;
                    // The low four bits are the ink and the next three the paper: 0x1E gives ink
                    // 14 on paper 1, 0x4F ink 15 on paper 4.
                    const uint8_t* want = nax::kTextColours[ink ? attribute & 15 : (attribute >> 4) & 7];
                    // For row 0, column 2, x 3 and y 1 the index is (640 + 16 + 3) * 3 = 1977.
                    const uint8_t* got = &pixels[((row * 16 + y) * 640 + column * 8 + x) * 3];
                    // Stops at the first wrong pixel; an EXPECT could report up to 256000 of them.
                    ASSERT_TRUE(got[0] == want[0] && got[1] == want[1] && got[2] == want[2])
                        << "cell " << row << "," << column << " pixel " << x << "," << y;
                }
        }
}

// Files of the same name from different folders each keep their screens:
// the second GAME.EXE's are GAME-2-..., and a GAME-2.EXE behind them moves
// on to GAME-2-2-...
TEST(ListCommand, ScreensOfFilesWithTheSameNameAreKeptApart) {
    TempDir first, second, shots;
    // The letters differ so that the two pictures do, which the last check needs.
    test::write_file(first.file("screen.bin"), std::string("A\x07", 2));
    test::write_file(second.file("screen.bin"), std::string("B\x07", 2));
    const std::string one = pack(first, {"--screen", first.file("screen.bin")});
    const std::string two = pack(second, {"--screen", second.file("screen.bin")});
    const std::string three = second.file("GAME-2.EXE");
    // Moves the first archive into the second folder, which frees the name GAME.EXE in the first
    // for the pack that follows. A rename works only within one file system, so both temporary
    // folders must share one.
    ASSERT_EQ(std::rename(one.c_str(), three.c_str()), 0);
    const std::string again = pack(first, {"--screen", first.file("screen.bin")});
    // The order decides the names: the first archive takes GAME, the second finds it taken and
    // gets GAME-2, and GAME-2.EXE, whose own name is now in use, gets GAME-2-2.
    const RunResult r = test::run_nax({"list", "--save-screens", shots.path(), again, two, three}, first.path());
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(test::list_tree(shots.path()),
              (std::vector<std::string>{"GAME-2-2-screen-1.png", "GAME-2-screen-1.png", "GAME-screen-1.png"}));
    // One picture shows A and the other B. Were the same screen saved under both names, the tree
    // above would look right and this would fail.
    EXPECT_NE(test::read_file(shots.file("GAME-screen-1.png")), test::read_file(shots.file("GAME-2-screen-1.png")));
}

// Two screens of 11 KB and a 16 KB tmpfs mounted by the test: the first is
// written, the second does not fit and is neither left half written nor
// there under another name, and the listing ends with the code of a write
// that failed.
TEST(ListCommand, AScreenThatDoesNotFitIsRemoved) {
    if (geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs takes root";
    TempDir work, shots;
    std::string cells;
    // 2000 cells fill the screen of 80 by 25. The changing letters keep the picture from shrinking
    // as a blank one would, so that two cannot fit.
    for (int i = 0; i < 2000; ++i) cells += {static_cast<char>('A' + i % 26), '\x1F'};
    test::write_file(work.file("screen.bin"), cells);
    const std::string exe = pack(work, {"--screen", work.file("screen.bin"), "--screen", work.file("screen.bin")});
    // An ASSERT: without the small file system both pictures would fit and the checks below would
    // mean nothing.
    ASSERT_EQ(std::system(("mount -t tmpfs -o size=16k tmpfs '" + shots.path() + "'").c_str()), 0);
    const RunResult r = test::run_nax({"list", "--save-screens", shots.path(), exe}, work.path());
    EXPECT_EQ(r.exit_code, 3);
    // Compared whole, so the failed picture is reported once and with the system's reason.
    EXPECT_EQ(r.err,
              "nax list: cannot write '" + shots.file("GAME-screen-2.png") + "': No space left on device\n");
    EXPECT_EQ(test::list_tree(shots.path()), std::vector<std::string>{"GAME-screen-1.png"});
    int width = 0, height = 0;
    // 640 * 400 * 3 = 768000 bytes. read_png returns nothing for a file it cannot decode, so the
    // size shows that the first picture is complete.
    EXPECT_EQ(read_png(shots.file("GAME-screen-1.png"), &width, &height).size(), 640u * 400 * 3);
    // A folder cannot be removed while a file system is mounted on it, so this must come before
    // shots is destroyed. The checks since the mount are EXPECTs for the same reason: an ASSERT
    // would return early and leave it mounted.
    EXPECT_EQ(std::system(("umount '" + shots.path() + "'").c_str()), 0);
}

TEST(Version, EveryCommandTellsIt) {
    // No command is given an archive, so --version has to be answered before a missing argument is
    // complained about.
    for (const char* command : {"run", "pack", "list", "test", "stream"}) {
        const RunResult run = test::run_nax({command, "--version"}, ".");
        EXPECT_EQ(run.exit_code, 0) << command;
        EXPECT_EQ(run.out.rfind("nax ", 0), 0u) << command << ": " << run.out;
    }
    EXPECT_EQ(test::run_nax({"--version"}, ".").out.rfind("nax ", 0), 0u);
}

}  // namespace
