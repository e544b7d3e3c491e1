// Whole runs through `nax run` on archives built with the archive writer:
// standard output byte for byte, and every extracted file against its
// source.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <random>
#include <vector>

#include "compress/compress.h"
#include "extract_test_support.h"
#include "run_archive_support.h"

namespace {

using nax::DirEntry;
using test::Archive;
using test::dir;
using test::dir_entry;
using test::file;
using test::file_entry;
using test::Item;
using test::kClear;
using test::kNext;
using test::line;
using test::make_archive;
using test::sfx;
using test::sfx_from;

// Puts the archive into the test's folder as GAME.EXE and runs it from there, so extracted files
// land beside it and the tree listings below contain GAME.EXE. `keys` becomes the run's standard
// input; when it is empty, the first question meets the end of input.
test::RunResult run(const test::TempDir& d, const test::Bytes& file, const std::string& keys = "") {
    test::write_file(d.file("GAME.EXE"), file);
    return test::run_nax({"run", "GAME.EXE"}, d.path(), keys);
}

const std::string kAsk = "\r\n File exists, overwrite? (Y/N/A)";
// One number serves for both counts, because a run that reaches the end counts each file record it
// passed, also the declined, refused and uncreatable ones. Directory records are not counted.
std::string ok(int files) {
    return kClear + "\r\nOK.\r\n" + std::to_string(files) + " of " + std::to_string(files) + " files.\r\n";
}
// `files` is the position of the file in which the run broke off, counted from 1. Later files are
// not reached, so damage in the second of three files gives "2 of 2 files."
std::string unpack_error(int files) {
    return kClear + "\r\nUnpack error!\r\n" + std::to_string(files) + " of " + std::to_string(files) + " files.\r\n";
}

// The standard fixes the generator's sequence, so equal seeds give equal bytes, and a shorter text
// is the beginning of a longer one with the same seed. sharing_items() builds a common prefix on
// that. The bytes can take any value, 0 included.
std::string random_text(size_t size, unsigned seed) {
    std::mt19937 rng(seed);
    std::string s(size, 0);
    for (char& c : s) c = static_cast<char>(rng());
    return s;
}

// The host path of an archive path.
std::string host(const test::TempDir& d, std::string path) {
    for (char& c : path)
        if (c == '\\') c = '/';
    return d.file(path);
}

// Compares each file item on disk with its source. The full paths are rebuilt here from the parent
// offsets in archive order, so a directory has to come before whatever lies in it. Folders only
// feed the path pool; whether they exist on disk is left to the list_tree() checks.
void expect_extracted(const test::TempDir& d, const std::vector<Item>& items, const std::string& what) {
    std::vector<std::string> pool;  // paths of the directory records, by pool offset
    std::vector<size_t> offsets;
    size_t pool_end = 0;
    auto path_of = [&](const DirEntry& e) {
        if (e.parent_offset == 0xFFFF) return e.name;
        // A parent matches only by the exact offset at which its path starts in the pool. The
        // matching entry is already a full path, so one step is enough at any depth.
        for (size_t i = 0; i < offsets.size(); ++i)
            if (offsets[i] == e.parent_offset) return pool[i] + "\\" + e.name;
        // The failure is recorded but the bare name is still returned, so the remaining items are
        // checked as well.
        ADD_FAILURE() << what << ": no parent for " << e.name;
        return e.name;
    };
    for (const Item& i : items) {
        const std::string path = path_of(i.entry);
        if (i.entry.attributes == 0x10) {
            pool.push_back(path);
            offsets.push_back(pool_end);
            // Each path takes its length and one byte more. "GAMES" at 0 puts "GAMES\SAVE" at 5 +
            // 1 = 6, and the path after that at 6 + 10 + 1 = 17.
            pool_end += path.size() + 1;
        } else {
            EXPECT_EQ(test::read_text(host(d, path)), i.content) << what << ": " << path;
        }
    }
}

// The order matters: the per-file flags of OverwriteQuestion are matched to these items by index.
// No item has a folder or a shared prefix, so each one stands by itself.
const std::vector<Item> kThree = {file("ONE.TXT", "first file\r\n"), file("TWO.DAT", std::string(3000, 'z')),
                                  file("THREE", "3")};

TEST(ExtractionRun, ThreeFilesForEveryMethod) {
    // Neither the expected text nor the expected files depend on the method, so one set of
    // expectations serves all five values.
    for (const int method : {0, 1, 2, 3, 4}) {
        test::TempDir d;
        const test::RunResult r = run(d, sfx(make_archive(kThree), static_cast<uint8_t>(method)));
        EXPECT_EQ(r.out, test::banner() + "Moving.." + line("ONE.TXT") + kNext + line("TWO.DAT") + kNext +
                             line("THREE") + kNext + ok(3))
            << method;
        EXPECT_EQ(r.exit_code, 0);
        expect_extracted(d, kThree, "method " + std::to_string(method));
        // Both temporary files are gone.
        EXPECT_EQ(test::list_tree(d.path()), (std::vector<std::string>{"GAME.EXE", "ONE.TXT", "THREE", "TWO.DAT"}))
            << method;
    }
}

TEST(ExtractionRun, OverwriteQuestion) {
    const struct {
        const char* what;
        std::vector<std::string> existing;
        std::string keys;
        std::string out;                          // from the first file's line to the count line
        // A flag counts only for a file that existed before the run; one that did not must have
        // its archive content whatever the flag says.
        std::vector<bool> overwritten;            // per file of kThree
        // Each name here must also be in `existing`, because the permission is taken from a file
        // that has just been written.
        std::vector<std::string> read_only = {};  // existing files without write permission
        int exit_code = 0;                        // a declined file is no failure
    } cases[] = {
        {"N keeps the file and still counts it",
         {"TWO.DAT"},
         "n",
         line("ONE.TXT") + kNext + line("TWO.DAT") + kAsk + " File skipped\r\n" + line("THREE") + kNext,
         {true, false, true}},
        {"Esc skips",
         {"TWO.DAT"},
         "\x1b",
         line("ONE.TXT") + kNext + line("TWO.DAT") + kAsk + " File skipped\r\n" + line("THREE") + kNext,
         {true, false, true}},
        {"Enter skips",
         {"ONE.TXT"},
         "\r",
         line("ONE.TXT") + kAsk + " File skipped\r\n" + line("TWO.DAT") + kNext + line("THREE") + kNext,
         {false, true, true}},
        {"end of input counts as Esc",
         {"ONE.TXT"},
         "",
         line("ONE.TXT") + kAsk + " File skipped\r\n" + line("TWO.DAT") + kNext + line("THREE") + kNext,
         {false, true, true}},
        {"y overwrites this one, then N",
         {"ONE.TXT", "THREE"},
         "yN",
         line("ONE.TXT") + kAsk + " Overwrite" + kNext + line("TWO.DAT") + kNext + line("THREE") + kAsk +
             " File skipped\r\n",
         {true, true, false}},
        {"A answers every later file",
         {"ONE.TXT", "TWO.DAT", "THREE"},
         "a",
         line("ONE.TXT") + kAsk + kNext + line("TWO.DAT") + " Overwrite" + kNext + line("THREE") + " Overwrite" + kNext,
         {true, true, true}},
        // As DOS refuses to create over a read-only file, whoever runs it.
        {"a read-only file is asked about, then cannot be created",
         {"ONE.TXT", "TWO.DAT"},
         "ya",
         line("ONE.TXT") + kAsk + " Overwrite  Cannot create file\r\n" + line("TWO.DAT") + kAsk +
             "  Cannot create file\r\n" + line("THREE") + kNext,
         {false, false, true},
         {"ONE.TXT", "TWO.DAT"},
         1},
    };
    for (const auto& c : cases) {
        test::TempDir d;
        for (const std::string& name : c.existing) test::write_file(d.file(name), "old");
        // This has to follow the writing of the old files, which could not be written once they
        // are read-only. The ASSERT ends the test if the mode cannot be set, since the case would
        // then check something else.
        for (const std::string& name : c.read_only) ASSERT_EQ(chmod(d.file(name).c_str(), 0444), 0);
        const test::RunResult r = run(d, sfx(make_archive(kThree)), c.keys);
        // The count line is the same for all cases: declined files and files that cannot be
        // created still count among the three.
        EXPECT_EQ(r.out, test::banner() + "Moving.." + c.out + ok(3)) << c.what;
        EXPECT_EQ(r.exit_code, c.exit_code) << c.what;
        for (size_t i = 0; i < kThree.size(); ++i) {
            const std::string name = kThree[i].entry.name;
            const bool existed = std::find(c.existing.begin(), c.existing.end(), name) != c.existing.end();
            // A declined or read-only file must still hold "old". For example, with TWO.DAT
            // existing and "n" typed, `overwritten` is false and `existed` true, so "old" is
            // wanted, while ONE.TXT is new and must have its content.
            const std::string want = c.overwritten[i] || !existed ? kThree[i].content : "old";
            EXPECT_EQ(test::read_text(d.file(name)), want) << c.what << ": " << name;
        }
    }
}

// A DOS keyboard never sends LF: answers given one a line, from a file or
// through a pipe, answer every question.
TEST(ExtractionRun, AnswersOneALineFromAFileOrAPipe) {
    // All three files exist and each answer is a plain y, so the question comes three times. If a
    // line feed were taken as an answer, the second question would get it instead of the second y,
    // and this text would not appear.
    const std::string answered = line("ONE.TXT") + kAsk + " Overwrite" + kNext + line("TWO.DAT") + kAsk + " Overwrite" +
                                 kNext + line("THREE") + kAsk + " Overwrite" + kNext;
    for (const bool piped : {false, true}) {
        test::TempDir d;
        for (const Item& i : kThree) test::write_file(d.file(i.entry.name), "old");
        test::RunResult r;
        if (piped) {
            test::write_file(d.file("GAME.EXE"), sfx(make_archive(kThree)));
            // The shell gives the status of the last command in the pipeline, so the exit code
            // checked below is that of nax and not of `yes`. `yes` supplies lines without end, so
            // here the input never runs out, unlike the three lines of the other variant.
            const std::string command =
                "cd '" + d.path() + "' && yes y | '" + std::string(NAX_BINARY) + "' run GAME.EXE >out 2>/dev/null";
            const int status = std::system(command.c_str());
            // The exit status is meaningful only if the shell ended normally, hence the ASSERT
            // before it is taken apart.
            ASSERT_TRUE(WIFEXITED(status));
            r.exit_code = WEXITSTATUS(status);
            r.out = test::read_text(d.file("out"));
            std::remove(d.file("out").c_str());
        } else {
            r = run(d, sfx(make_archive(kThree)), "y\ny\ny\n");
        }
        EXPECT_EQ(r.out, test::banner() + "Moving.." + answered + ok(3)) << piped;
        EXPECT_EQ(r.exit_code, 0) << piped;
        expect_extracted(d, kThree, piped ? "yes y |" : "y\\n lines");
    }
}

// A compressed stream whose end-of-stream bit is cleared: the decoder
// reads a block header of zero bits behind it, rejects it and gives 2
// after delivering what it decoded.
test::Bytes damaged_stream(const test::Bytes& data) {
    // The end-of-stream bit is the last 1-bit written, and only 0-bits follow it as padding up to
    // a whole word. It is therefore found by going back over the zero bytes and taking the highest
    // set bit of the byte before them.
    test::Bytes s = nax::compress(data);
    size_t last = s.size();
    while (last > 0 && s[last - 1] == 0) --last;
    // There is such a byte even for empty data, because the end-of-stream bit itself is a 1.
    uint8_t& b = s[last - 1];
    // Bits fill a byte from the least significant end, so the last one written is the highest that
    // is set. A final byte of 0x05 has bits 0 and 2 set; bit 2 is cleared and 0x01 remains.
    for (int bit = 7; bit >= 0; --bit)
        if (b & (1u << bit)) {
            // Only this one bit is changed. Everything before it still decodes as usual, so the
            // error comes after the data has been delivered.
            b = static_cast<uint8_t>(b & ~(1u << bit));
            break;
        }
    return s;
}

// Header, the given file-data stream and a directory stream, scrambled.
test::Bytes raw_archive(const test::Bytes& data_stream, const test::Bytes& directory_stream, uint8_t method = 2) {
    // The two streams are scrambled separately with the same unchanged key, so each starts afresh
    // instead of carrying on where the other ended. The ten header bytes stay as they are.
    const nax::ScrambleKey key = nax::build_scramble_key();
    test::Bytes a;
    test::append(a, "NAX>");
    a.push_back(0x13);
    a.push_back(method);
    // The position of the directory stream, counted from the start of the archive: 4 bytes of
    // mark, version, method and these 4 bytes make 10, and the file data follows. A data stream of
    // 20 bytes gives 30.
    test::put32(a, static_cast<uint32_t>(10 + data_stream.size()));
    test::Bytes s = data_stream;
    nax::scramble(s.data(), s.size(), key);
    a.insert(a.end(), s.begin(), s.end());
    s = directory_stream;
    nax::scramble(s.data(), s.size(), key);
    a.insert(a.end(), s.begin(), s.end());
    return a;
}

// The records still describe all three files in full while the data stops inside B. The run must
// keep what was decoded before the error, name B as the file it failed in and leave C uncreated.
TEST(ExtractionRun, DecodeErrorInTheSecondOfThreeFiles) {
    test::TempDir d;
    const std::vector<Item> items = {file("A", std::string(100, 'a')), file("B", random_text(200, 1)), file("C", "c")};
    const Archive a = make_archive(items);
    // The stream breaks off after half of B.
    const test::Bytes decoded(a.stream.begin(), a.stream.begin() + 200);
    // The first 200 bytes are the 100 of A and 100 of B's 200. The directory is encoded from the
    // unchanged entries, so B's record still asks for 200 bytes.
    const test::RunResult r =
        run(d, sfx_from(raw_archive(damaged_stream(decoded), nax::compress(nax::encode_directory(a.entries)))));
    EXPECT_EQ(r.out, test::banner() + "Moving.." + line("A") + kNext + line("B") + unpack_error(2));
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(test::read_text(d.file("A")), items[0].content);
    EXPECT_EQ(test::read_text(d.file("B")), items[1].content.substr(0, 100));
    EXPECT_FALSE(test::file_exists(d.file("C")));
    EXPECT_EQ(test::list_tree(d.path()), (std::vector<std::string>{"A", "B", "GAME.EXE"}));
}

TEST(ExtractionRun, DirectoryFailures) {
    // The second record has parent offset 0, which is where the path "EMPTY" starts, so it stands
    // for EMPTY\SUB.
    const test::Bytes only_dirs = nax::encode_directory({dir_entry("EMPTY"), dir_entry("SUB", 0)});
    // Empty files whose path is refused: n records that write nothing.
    const auto refused_files = [](size_t n) {
        // The records are all alike and have size 0, so the empty data stream used by every case
        // here is enough for them. Since they create nothing, even 65535 of them leave only
        // GAME.EXE behind.
        return nax::compress(nax::encode_directory(std::vector<DirEntry>(n, file_entry("...", 0))));
    };
    const struct {
        const char* what;
        test::Bytes directory_stream;
        std::string out;
        std::vector<std::string> tree;
        int exit_code = 0;
    } cases[] = {
        {"a directory that decodes to nothing", nax::compress(test::Bytes{}), "No files found!\r\n", {"GAME.EXE"}},
        {"directory records only",
         nax::compress(only_dirs),
         "No files found!\r\n",
         {"EMPTY/", "EMPTY/SUB/", "GAME.EXE"}},
        {"a fragment shorter than a record", nax::compress(test::Bytes(20, 'x')), "No files found!\r\n", {"GAME.EXE"}},
        // No directory is made, and the directory file is removed.
        {"a damaged directory stream", damaged_stream(only_dirs), "Error unpacking directory!\r\n", {"GAME.EXE"}, 2},
        // The file records are counted in 16 bits: one more would wrap the
        // count, and the data pass would end that many files short.
        {"as many file records as the count holds", refused_files(65535), "Moving.." + ok(65535), {"GAME.EXE"}, 1},
        {"one file record more", refused_files(65536), "Error unpacking directory!\r\n", {"GAME.EXE"}, 2},
    };
    // Comparing the whole tree also shows that the temporary directory file is gone, whether the
    // run ended normally or with an error.
    for (const auto& c : cases) {
        test::TempDir d;
        const test::RunResult r = run(d, sfx_from(raw_archive(nax::compress(test::Bytes{}), c.directory_stream)));
        EXPECT_EQ(r.out, test::banner() + c.out) << c.what;
        EXPECT_EQ(r.exit_code, c.exit_code) << c.what;
        EXPECT_EQ(test::list_tree(d.path()), c.tree) << c.what;
    }
}

// Files are placed by parent offset, not by the directory record that came last: S2.SAV follows
// EMPTY and ROOT.TXT but goes back to offset 6, GAMES\SAVE. The lines come in record order, and
// the four folders are missing from the count of 4.
TEST(ExtractionRun, NestedAndEmptyDirectories) {
    test::TempDir d;
    // Pool: "GAMES" 0, "GAMES\SAVE" 6, "GAMES\SAVE\OLD" 17, "EMPTY" 32.
    const std::vector<Item> items = {
        dir("GAMES"),
        file("GAMES.TXT", "list", 0, 0),
        dir("SAVE", 0),
        dir("OLD", 6),
        file("S1.SAV", "s1", 0, 17),
        dir("EMPTY"),
        file("ROOT.TXT", "root"),
        file("S2.SAV", "s2", 0, 6),
    };
    const test::RunResult r = run(d, sfx(make_archive(items)));
    EXPECT_EQ(r.out, test::banner() + "Moving.." + line("GAMES\\GAMES.TXT") + kNext + line("GAMES\\SAVE\\OLD\\S1.SAV") +
                         kNext + line("ROOT.TXT") + kNext + line("GAMES\\SAVE\\S2.SAV") + kNext + ok(4));
    expect_extracted(d, items, "nested");
    EXPECT_EQ(test::list_tree(d.path()),
              (std::vector<std::string>{"EMPTY/", "GAME.EXE", "GAMES/", "GAMES/GAMES.TXT", "GAMES/SAVE/",
                                        "GAMES/SAVE/OLD/", "GAMES/SAVE/OLD/S1.SAV", "GAMES/SAVE/S2.SAV", "ROOT.TXT"}));
}

TEST(ExtractionRun, DirectoryOfMoreThan256RecordsAcrossRefills) {
    test::TempDir d;
    std::vector<Item> items;
    std::string expected = test::banner() + "Moving.";
    // Directories "D0".."D19" at the top, 30 files in each: 620 records.
    uint16_t offset = 0;
    for (int i = 0; i < 20; ++i) {
        // The name is also the whole path, since these folders are at the top, so its length is
        // enough to work out the offset.
        const std::string name = "D" + std::to_string(i);
        items.push_back(dir(name));
        for (int j = 0; j < 30; ++j) {
            const std::string fname = "F" + std::to_string(j) + ".TXT";
            // The content repeats folder and file name, so a file written to the wrong folder or
            // given a neighbour's data is noticed.
            items.push_back(file(fname, name + "/" + fname, 0, offset));
        }
        // "D0" to "D9" take 3 bytes each and the longer names 4, so D1 is at 3, D10 at 30 and D11
        // at 34. It is advanced only after the files of the folder have used it.
        offset = static_cast<uint16_t>(offset + name.size() + 1);
    }
    const Archive a = make_archive(items);
    // The 600 contents are at most 11 bytes each, 6600 together. If this limit were passed, more
    // dots would be printed and the expected text would no longer fit.
    ASSERT_LT(a.stream.size(), 32768u);  // one delivery: one progress dot
    expected += ".";
    for (const Item& i : items)
        if (i.entry.attributes != 0x10) {
            const std::string* parent = nullptr;
            // The slash in the comparison is needed, because "D1" alone would also match the
            // content "D10/F0.TXT". Each content starts with the name of a folder in the list, so
            // `parent` is set before it is used.
            for (const Item& j : items)
                if (j.entry.attributes == 0x10 && i.content.rfind(j.entry.name + "/", 0) == 0) parent = &j.entry.name;
            expected += line(*parent + "\\" + i.entry.name) + kNext;
        }
    const test::RunResult r = run(d, sfx(a));
    EXPECT_EQ(r.out, expected + ok(600));
    expect_extracted(d, items, "620 records");
}

TEST(ExtractionRun, RefusedPathsAreSkippedAndLaterFilesExtract) {
    // The run takes place one level below the temporary folder. If ../EVIL or ..\UNDER were
    // created after all, it would show up in the listing of the outer folder.
    test::TempDir outer;
    const std::string inside = outer.file("RUN");
    ASSERT_EQ(mkdir(inside.c_str(), 0777), 0);
    const std::vector<Item> items = {
        file("..", "dots"), file("../EVIL", "evil"),      file("C:X", "colon"),
        dir(".."),          file("UNDER", "under", 0, 0), file("GOOD", "good"),
    };
    test::write_file(inside + "/GAME.EXE", sfx(make_archive(items)));
    // A refused entry that the patterns leave out is none the run failed.
    const struct {
        // The patterns behind -x leave out the four refused files and keep GOOD. Exit code 1 is
        // thus expected only where a refused file was among those asked for.
        std::vector<std::string> patterns;
        int exit_code;
    } cases[] = {{{}, 1}, {{"*"}, 1}, {{"GOOD"}, 0}, {{"-x", "*:*", "*.*\\*", ".."}, 0}};
    // The cases share one folder, so from the second on GOOD already exists and the question is
    // answered with the y. That is why the output is searched for its parts instead of being
    // compared whole.
    for (const auto& c : cases) {
        std::vector<std::string> args = {"run", "GAME.EXE"};
        args.insert(args.end(), c.patterns.begin(), c.patterns.end());
        const test::RunResult r = test::run_nax(args, inside, "y");
        // Refused files have no line and are counted.
        EXPECT_NE(r.out.find("Moving.." + line("GOOD")), std::string::npos) << r.out;
        // Five of the six records are files. The count stays 5 for each pattern list, so files
        // that the patterns leave out are counted as well.
        EXPECT_EQ(r.out.substr(r.out.size() - ok(5).size()), ok(5)) << r.out;
        EXPECT_EQ(r.exit_code, c.exit_code) << args.back() << "\n" << r.out << r.err;
        EXPECT_EQ(test::read_text(inside + "/GOOD"), "good");
        EXPECT_EQ(test::list_tree(outer.path()), (std::vector<std::string>{"RUN/", "RUN/GAME.EXE", "RUN/GOOD"}));
    }
}

// DOS names files without regard to case, keeps them in upper case 8.3
// form, refuses some names and paths too long and opens no device as a
// file; the host run reaches and creates the same files.
TEST(ExtractionRun, NamesAreCaseBlindAndTakeTheirDosForm) {
    // Six nested folders of 12-character names, a path of 77 characters,
    // and in the deepest the files "A" (a path of 79) and "AB" (80).
    std::vector<Item> deep;
    std::vector<std::pair<std::string, std::string>> deep_after = {{"GAME.EXE", ""}};
    std::string deep_path;
    std::string deep_host;
    // 0xFFFF marks a record without a parent, so the first folder is at the top.
    uint16_t parent = 0xFFFF;
    for (int i = 0; i < 6; ++i) {
        const std::string name = "DIRNAME" + std::to_string(i) + ".EXT";
        deep.push_back(dir(name, parent));
        // At this point `deep_path` is still the path of the folder before this one, so this must
        // come before the name is appended. The second folder starts at 0 + 12 + 1 = 13, the third
        // at 13 + 25 + 1 = 39.
        parent = static_cast<uint16_t>(i == 0 ? 0 : parent + deep_path.size() + 1);
        deep_path += (i == 0 ? "" : "\\") + name;
        deep_host += name + "/";
        deep_after.emplace_back(deep_host, "/");
    }
    deep.push_back(file("A", "79", 0, parent));
    deep.push_back(file("AB", "80", 0, parent));
    // Only A is entered. AB must not appear in the tree, which is compared as a whole.
    deep_after.emplace_back(deep_host + "A", "79");
    const struct {
        const char* what;
        std::vector<std::pair<std::string, std::string>> existing;  // host path, content
        std::vector<Item> items;
        std::string keys;
        std::string out;                                         // from the first file's line to the count line
        // The spelling counts, since the tree is compared with regard to case: "readme.txt" here
        // means that the old file kept its name instead of being replaced by README.TXT. GAME.EXE
        // has to be listed, but its content is not compared.
        std::vector<std::pair<std::string, std::string>> after;  // host path, content ("/": a folder), any order
    } cases[] = {
        {"an existing file in lower case is asked about and overwritten in place",
         {{"readme.txt", "old"}},
         {file("README.TXT", "new")},
         "y",
         line("README.TXT") + kAsk + " Overwrite" + kNext + ok(1),
         {{"GAME.EXE", ""}, {"readme.txt", "new"}}},
        {"a lower-case file is still found after the run has made others beside it",
         {{"readme.txt", "old"}},
         {file("A.TXT", "a"), file("B.TXT", "b"), file("README.TXT", "new")},
         "y",
         line("A.TXT") + kNext + line("B.TXT") + kNext + line("README.TXT") + kAsk + " Overwrite" + kNext + ok(3),
         {{"A.TXT", "a"}, {"B.TXT", "b"}, {"GAME.EXE", ""}, {"readme.txt", "new"}}},
        {"an existing folder in lower case holds the archive's files",
         {{"sub/x.txt", "old"}},
         {dir("SUB"), file("X.TXT", "x", 0, 0), file("Y.TXT", "y", 0, 0)},
         "n",
         line("SUB\\X.TXT") + kAsk + " File skipped\r\n" + line("SUB\\Y.TXT") + kNext + ok(2),
         {{"GAME.EXE", ""}, {"sub/", "/"}, {"sub/Y.TXT", "y"}, {"sub/x.txt", "old"}}},
        {"new names are upper case, cut to 8 and 3 characters",
         {},
         {file("low.txt", "a"), dir("sub"), file("in.txt", "b", 0, 0), file("ABCDEFGHIJKL", "c"), file("ABC.DEFG", "d"),
          file("x.", "e")},
         "",
         line("low.txt") + kNext + line("sub\\in.txt") + kNext + line("ABCDEFGHIJKL") + kNext + line("ABC.DEFG") +
             kNext + line("x.") + kNext + ok(5),
         {{"ABC.DEF", "d"},
          {"ABCDEFGH", "c"},
          {"GAME.EXE", ""},
          {"LOW.TXT", "a"},
          {"SUB/", "/"},
          {"SUB/IN.TXT", "b"},
          {"X", "e"}}},
        {"names DOS refuses cannot be created",
         {},
         {file("A.B.C", "a"), file("A;B", "b"), file("A|B", "c"), file("OK", "ok")},
         "",
         line("A.B.C") + "  Cannot create file\r\n" + line("A;B") + "  Cannot create file\r\n" + line("A|B") +
             "  Cannot create file\r\n" + line("OK") + kNext + ok(4),
         {{"GAME.EXE", ""}, {"OK", "ok"}}},
        {"device names in any case, folder and extension are no files",
         {},
         {file("NUL", "a"), file("con.txt", "b"), dir("SUB"), file("AUX.X", "c", 0, 0), file("COM3", "d")},
         "",
         line("NUL") + "  Cannot create file\r\n" + line("con.txt") + "  Cannot create file\r\n" + line("SUB\\AUX.X") +
             "  Cannot create file\r\n" + line("COM3") + kNext + ok(4),
         {{"COM3", "d"}, {"GAME.EXE", ""}, {"SUB/", "/"}}},
        {"a full path of 80 characters is out of reach",
         {},
         deep,
         "",
         line(deep_path + "\\A") + kNext + line(deep_path + "\\AB") + "  Cannot create file\r\n" + ok(2),
         deep_after},
    };
    for (const auto& c : cases) {
        test::TempDir d;
        for (const auto& [path, content] : c.existing) {
            const size_t slash = path.rfind('/');
            // Only one level is made, and the result is not checked; the file write that follows
            // needs the folder. "sub/x.txt" gives "sub".
            if (slash != std::string::npos) mkdir(d.file(path.substr(0, slash)).c_str(), 0777);
            test::write_file(d.file(path), content);
        }
        const test::RunResult r = run(d, sfx(make_archive(c.items)), c.keys);
        EXPECT_EQ(r.out, test::banner() + "Moving.." + c.out) << c.what;
        std::vector<std::string> tree;
        for (const auto& [path, content] : c.after) {
            tree.push_back(path);
            if (content != "/" && path != "GAME.EXE") {
                EXPECT_EQ(test::read_text(d.file(path)), content) << c.what;
            }
        }
        // The cases list their files in any order, so the paths are sorted by byte value, upper
        // case before lower case, before they are compared with the listing.
        std::sort(tree.begin(), tree.end());
        EXPECT_EQ(test::list_tree(d.path()), tree) << c.what;
    }
}

// The run goes on after the failure and counts the file, but ends with exit code 1. The content of
// NEXT also shows that the one data byte of SAME was passed over; otherwise it would end up in
// front of "next".
TEST(ExtractionRun, FileThatCannotBeCreatedIsSkipped) {
    test::TempDir d;
    // A file record with the name of a directory made before it.
    const std::vector<Item> items = {dir("SAME"), file("SAME", "x"), file("NEXT", "next")};
    const test::RunResult r = run(d, sfx(make_archive(items)));
    EXPECT_EQ(r.out,
              test::banner() + "Moving.." + line("SAME") + "  Cannot create file\r\n" + line("NEXT") + kNext + ok(2));
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(test::read_text(d.file("NEXT")), "next");
}

// Files sharing prefixes of every kind, larger than one 32 KB delivery, so
// that captures and prefix copies cross buffer boundaries; the prefixes
// reach past 4096 bytes.
std::vector<Item> sharing_items() {
    // The third argument of file() is the number of leading bytes shared with the file before it.
    // MORE.BIN and LESS.BIN agree in 40000 bytes of `base` and the first 5000 of the same random
    // text, which makes 45000. PREFIX.BIN brings no bytes of its own, and LAST.BIN goes one byte
    // past 4096.
    const std::string base = random_text(50000, 7);
    return {
        file("BASE.BIN", base),
        file("MORE.BIN", base.substr(0, 40000) + random_text(9000, 8), 30000),  // next shares 45000 of it
        file("LESS.BIN", base.substr(0, 40000) + random_text(9000, 8).substr(0, 5000) + "less", 45000),
        file("SMALL.BIN", base.substr(0, 5000) + "small", 5000),
        file("PREFIX.BIN", base.substr(0, 5000), 5000),  // its prefix alone
        file("LAST.BIN", base.substr(0, 4097) + "last", 4097),
    };
}

TEST(ExtractionRun, SharedPrefixesCompressedAndStored) {
    const std::vector<Item> items = sharing_items();
    // Method 2 has compressed data and method 4 stored data; shared prefixes have to work the same
    // with both.
    for (const int method : {2, 4}) {
        test::TempDir d;
        const test::RunResult r = run(d, sfx(make_archive(items), static_cast<uint8_t>(method)));
        EXPECT_EQ(r.out.find("<REP:"), std::string::npos) << method;
        EXPECT_NE(r.out.find(ok(6)), std::string::npos) << method;
        expect_extracted(d, items, "sharing, method " + std::to_string(method));
        // The file that holds prefixes during the run must be gone afterwards.
        EXPECT_FALSE(test::file_exists(d.file("$REP$TMP.TM~")));
    }
}

// LESS.BIN takes 45000 bytes from MORE.BIN, and the last 5000 of them are not in BASE.BIN. They
// must be kept from the archive data while MORE.BIN is declined, as the file on disk holds only
// "old".
TEST(ExtractionRun, DeclinedFileStillPassesItsPrefixOn) {
    test::TempDir d;
    const std::vector<Item> items = sharing_items();
    test::write_file(d.file("MORE.BIN"), "old");
    const test::RunResult r = run(d, sfx(make_archive(items)), "n");
    EXPECT_NE(r.out.find(line("MORE.BIN") + kAsk + " File skipped\r\n"), std::string::npos);
    EXPECT_EQ(test::read_text(d.file("MORE.BIN")), "old");
    std::vector<Item> rest = items;
    // Index 1 is MORE.BIN, whose content on disk is rightly not that of the archive. It can be
    // dropped from the list because no item refers to a parent folder.
    rest.erase(rest.begin() + 1);
    expect_extracted(d, rest, "after a declined file");
}

TEST(ExtractionRun, VersionBelowPrefixesIgnoresThem) {
    test::TempDir d;
    const std::vector<Item> items = {file("A", "shared-a"), file("B", "shared-b", 7)};
    // The version goes to both the archive writer and the sfx builder. B's record still carries
    // the 7, but at 0x12 it must have no effect: both files come out whole from their own data.
    const test::RunResult r = run(d, sfx(make_archive(items, 0x12), 2, 0x12));
    EXPECT_EQ(r.out, test::banner() + "Moving.." + line("A") + kNext + line("B") + kNext + ok(2));
    expect_extracted(d, items, "version 0x12");
}

TEST(ExtractionRun, DataEndingBeforeTheLastFileIsDamage) {
    // B claims 100000 bytes; the compressed stream ends behind its first
    // two, the stored one at the end of the file.  Either leaves B short.
    for (const int method : {2, 4}) {
        test::TempDir d;
        Archive a = make_archive({file("A", "aaaa"), file("B", "bb")});
        // Changed only after the archive has been built, so the data still holds just the two
        // bytes "bb" and nothing but the record claims more.
        a.entries[1].size = 100000;
        const test::RunResult r = run(d, sfx(a, static_cast<uint8_t>(method)));
        EXPECT_EQ(r.out, test::banner() + "Moving.." + line("A") + kNext + line("B") + unpack_error(2)) << method;
        EXPECT_EQ(r.exit_code, 2) << method;
        EXPECT_EQ(test::read_text(d.file("A")), "aaaa") << method;
        // B keeps what it got: for the stored stream, what followed its
        // first bytes in the file (the directory stream).
        const std::string b = test::read_text(d.file("B"));
        EXPECT_EQ(b.substr(0, 2), "bb") << method;
        // Compares two conditions: B must be exactly two bytes long for method 2 and must not be
        // for method 4, where reading went on into the directory stream.
        EXPECT_EQ(b.size() == 2, method == 2) << method;
    }
}

// No data byte ever arrives, so the files must be created on the strength of their records alone,
// including the one inside a folder.
TEST(ExtractionRun, EmptyStreamStillCreatesTheFiles) {
    for (const int method : {2, 4}) {
        test::TempDir d;
        const std::vector<Item> items = {file("E1", ""), dir("D"), file("E2", "", 0, 0)};
        const test::RunResult r = run(d, sfx(make_archive(items), static_cast<uint8_t>(method)));
        EXPECT_EQ(r.out, test::banner() + "Moving.." + line("E1") + kNext + line("D\\E2") + kNext + ok(2)) << method;
        EXPECT_EQ(test::list_tree(d.path()), (std::vector<std::string>{"D/", "D/E2", "E1", "GAME.EXE"})) << method;
    }
}

TEST(ExtractionRun, TemporaryFilesLeftByAnEarlierRunAreReplacedAndRemoved) {
    test::TempDir d;
    // Both leftovers are much longer than anything this run needs, so old bytes would remain
    // behind the new ones if a file were reused without being emptied. B shares the 7 bytes
    // "prefix-" with A, so that prefix handling takes part too.
    test::write_file(d.file("$DIR$KI$.TM~"), random_text(20000, 3));
    test::write_file(d.file("$REP$TMP.TM~"), random_text(20000, 4));
    const std::vector<Item> items = {file("A", "prefix-a"), file("B", "prefix-b", 7)};
    const test::RunResult r = run(d, sfx(make_archive(items)));
    // No question appears for the leftovers; temporary files are replaced without asking.
    EXPECT_EQ(r.out, test::banner() + "Moving.." + line("A") + kNext + line("B") + kNext + ok(2));
    expect_extracted(d, items, "leftovers");
    EXPECT_EQ(test::list_tree(d.path()), (std::vector<std::string>{"A", "B", "GAME.EXE"}));
}

TEST(ExtractionRun, FilesGetTheirStoredTime) {
    test::TempDir d;
    Item item = file("DATED.TXT", "dated");
    // Hours start at bit 11, minutes at bit 5, and seconds are held in steps of two, so 58 is
    // stored as 29 and only even seconds can be checked. The result is 0x48BD.
    item.entry.file_time = static_cast<uint16_t>(9 << 11 | 5 << 5 | 58 / 2);          // 09:05:58
    // Years count from 1980 and start at bit 9, months at bit 5, with January as 1. 1994 is stored
    // as 14, which gives 0x1D9F.
    item.entry.file_date = static_cast<uint16_t>((1994 - 1980) << 9 | 12 << 5 | 31);  // 1994-12-31
    run(d, sfx(make_archive({item})));
    struct stat st {};
    ASSERT_EQ(stat(d.file("DATED.TXT").c_str(), &st), 0);
    struct tm t {};
    // The stored time has no time zone and is taken as local time, so the file's time has to be
    // turned back into local time before it is compared.
    localtime_r(&st.st_mtime, &t);
    // struct tm counts years from 1900 and months from 0, hence the two corrections.
    EXPECT_EQ((std::vector<int>{t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec}),
              (std::vector<int>{1994, 12, 31, 9, 5, 58}));
}

}  // namespace
