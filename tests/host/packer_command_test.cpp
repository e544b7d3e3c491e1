// `nax pack` end to end: trees packed and extracted again with `nax run`,
// the bytes it writes, what it prints, and what it refuses.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "compress/decompress.h"
#include "packer/archive_writer.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using test::Bytes;
using test::TempDir;

struct PackRun {
    std::string out;
    std::string err;
    int exit_code = -1;
    long peak_kb = 0;  // the run's peak resident memory
};

// Runs `nax pack ARGS` in `directory`, keeping standard output and standard
// error apart (the refusals go to the latter), through peak_memory, which
// measures the run's memory on its own.
PackRun run_pack(const std::vector<std::string>& args, const std::string& directory) {
    TempDir io;
    const std::string out_path = io.file("out");
    const std::string err_path = io.file("err");
    const std::string peak_path = io.file("peak");
    const pid_t pid = fork();
    if (pid == 0) {
        if (!freopen(out_path.c_str(), "w", stdout) || !freopen(err_path.c_str(), "w", stderr) ||
            !freopen("/dev/null", "r", stdin) || chdir(directory.c_str()) != 0)
            _exit(127);
        std::vector<std::string> all = {NAX_PEAK_MEMORY, peak_path, NAX_BINARY, "pack"};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(NAX_PEAK_MEMORY, argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    PackRun run;
    run.peak_kb = std::atol(test::read_text(peak_path).c_str());
    run.out = test::read_text(out_path);
    run.err = test::read_text(err_path);
    run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

Bytes seeded_bytes(size_t size, uint32_t seed) {
    std::mt19937 random(seed);
    Bytes bytes(size);
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
    return bytes;
}

Bytes text_bytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

Bytes joined(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// 2001-02-03 04:05:07 local time: odd seconds, which DOS cannot hold.
time_t fixed_time() {
    std::tm t{};
    t.tm_year = 101;
    t.tm_mon = 1;
    t.tm_mday = 3;
    t.tm_hour = 4;
    t.tm_min = 5;
    t.tm_sec = 7;
    t.tm_isdst = -1;
    return mktime(&t);
}

void set_times(const std::string& root) {
    const struct timespec times[2] = {{fixed_time(), 0}, {fixed_time(), 0}};
    for (const auto& entry : fs::recursive_directory_iterator(root))
        utimensat(AT_FDCWD, entry.path().c_str(), times, 0);
    utimensat(AT_FDCWD, root.c_str(), times, 0);
}

struct SourceFile {
    const char* source;  // path in the source tree
    const char* dos;     // where extraction puts it, '/' between names
    Bytes data;
};

// A tree with what packing has to get right: names that need mapping
// (spaces, length, case, a clash with the stub's temporary file), an empty
// file and an empty folder, a file over several 32 KB buffers, shared
// prefixes within a folder, across a directory record, and a file that is
// all prefix.
std::vector<SourceFile> sample_files() {
    const Bytes big = seeded_bytes(200000, 1);
    const Bytes header = seeded_bytes(1000, 2);
    return {
        {"$dir$ki$.tm~", "$DIR$K~1.TM~", text_bytes("not the stub's file")},
        {"big copy.dat", "BIGCOP~1.DAT", joined(big, text_bytes("more"))},
        {"big.dat", "BIG.DAT", big},  // all of it shared with the file before
        {"empty.txt", "EMPTY.TXT", {}},
        {"readme.txt", "README.TXT", text_bytes("hello\r\n")},
        {"Source Code/main.c", "SOURCE~1/MAIN.C", joined(header, text_bytes("int main() {}\n"))},
        {"Source Code/util.c", "SOURCE~1/UTIL.C", joined(header, text_bytes("int util() {}\n"))},
        {"Source Code/include/a.h", "SOURCE~1/INCLUDE/A.H", joined(header, text_bytes("int util();\n"))},
        {"z/same.dat", "Z/SAME.DAT", seeded_bytes(5000, 3)},
    };
}

void make_tree(const std::string& root, const std::vector<SourceFile>& files,
               const std::vector<std::string>& empty_folders = {"empty"}) {
    for (const SourceFile& f : files) {
        fs::create_directories(fs::path(root + "/" + f.source).parent_path());
        test::write_file(root + "/" + f.source, f.data);
    }
    for (const std::string& folder : empty_folders) fs::create_directories(root + "/" + folder);
    set_times(root);
}

TEST(PackerCommand, RoundTripsThroughTheStub) {
    const std::vector<std::vector<std::string>> option_sets = {
        {}, {"--store"}, {"--no-prefix"}, {"-1"}, {"-9"}, {"--store", "--no-prefix"},
    };
    const std::vector<SourceFile> files = sample_files();
    TempDir source;
    make_tree(source.path(), files);
    for (const auto& options : option_sets) {
        std::string label;
        for (const std::string& o : options) label += o + " ";
        SCOPED_TRACE("options: " + label);
        TempDir work;
        std::vector<std::string> args = options;
        args.insert(args.end(), {source.path(), "-o", work.file("GAME.EXE")});
        const PackRun packed = run_pack(args, work.path());
        ASSERT_EQ(packed.exit_code, 0) << packed.err;

        TempDir target;
        const test::RunResult run = test::run_nax({"run", work.file("GAME.EXE")}, target.path());
        EXPECT_EQ(run.exit_code, 0);
        EXPECT_NE(run.out.find("OK.\r\n9 of 9 files.\r\n"), std::string::npos) << run.out;

        std::vector<std::string> expected = {"EMPTY/", "SOURCE~1/", "SOURCE~1/INCLUDE/", "Z/"};
        for (const SourceFile& f : files) expected.push_back(f.dos);
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(test::list_tree(target.path()), expected);
        for (const SourceFile& f : files) {
            EXPECT_EQ(test::read_file(target.file(f.dos)), f.data) << f.dos;
            struct stat st {};
            ASSERT_EQ(stat(target.file(f.dos).c_str(), &st), 0) << f.dos;
            EXPECT_EQ(st.st_mtime, fixed_time() - 1) << f.dos;  // 04:05:07 kept as 04:05:06
        }
    }
}

// The pieces of a packed file that `nax pack` wrote with the build's stub.
struct Unpacked {
    uint8_t version = 0;
    uint8_t method = 0;
    Bytes file_data;  // decoded, or as stored
    Bytes directory;  // decoded records
};

Unpacked unpack_file(const Bytes& file, const nax::ScrambleKey& key = nax::build_scramble_key()) {
    Unpacked u;
    const size_t start = nax::declared_image_size(file);
    EXPECT_GT(start, 0u);
    EXPECT_EQ(std::string(file.begin() + start, file.begin() + start + 4), "NAX>");
    u.version = file[start + 4];
    u.method = file[start + 5];
    uint32_t offset = 0;
    std::memcpy(&offset, &file[start + 6], 4);
    Bytes data(file.begin() + start + 10, file.begin() + start + offset);
    Bytes directory(file.begin() + start + offset, file.end());
    nax::scramble(data.data(), data.size(), key, 0);
    nax::scramble(directory.data(), directory.size(), key, 0);
    if (u.method == 4)
        u.file_data = data;
    else
        EXPECT_EQ(nax::decompress(data.data(), data.size(), u.file_data), nax::DecodeResult::ok);
    EXPECT_EQ(nax::decompress(directory.data(), directory.size(), u.directory), nax::DecodeResult::ok);
    return u;
}

uint32_t shared_prefix_of(const Bytes& directory, size_t record) {
    uint32_t v = 0;
    std::memcpy(&v, &directory[record * 28], 4);
    return v;
}

TEST(PackerCommand, SharesPrefixesUnlessToldNot) {
    TempDir source;
    const Bytes header = seeded_bytes(4000, 4);
    make_tree(source.path(),
              {
                  {"a.dat", "", joined(header, text_bytes("first"))},
                  {"b.dat", "", joined(header, text_bytes("second"))},
                  {"c.dat", "", joined(Bytes(header.begin(), header.begin() + 300), text_bytes("short"))},
              },
              {});
    TempDir work;
    ASSERT_EQ(run_pack({"--store", source.path(), "-o", "S.EXE"}, work.path()).exit_code, 0);
    ASSERT_EQ(run_pack({"--store", "--no-prefix", source.path(), "-o", "N.EXE"}, work.path()).exit_code, 0);

    const Unpacked shared = unpack_file(test::read_file(work.file("S.EXE")));
    EXPECT_EQ(shared.version, 0x13);
    ASSERT_EQ(shared.directory.size(), 3 * 28u);
    EXPECT_EQ(shared_prefix_of(shared.directory, 0), 0u);
    EXPECT_EQ(shared_prefix_of(shared.directory, 1), 4000u);
    EXPECT_EQ(shared_prefix_of(shared.directory, 2), 0u);  // 300 bytes in common: below the threshold
    EXPECT_EQ(shared.file_data.size(), 4005u + 6u + 305u);

    const Unpacked plain = unpack_file(test::read_file(work.file("N.EXE")));
    EXPECT_EQ(plain.version, 0x12);
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(shared_prefix_of(plain.directory, i), 0u);
    EXPECT_EQ(plain.file_data.size(), 4005u + 4006u + 305u);
}

TEST(PackerCommand, SameSourceSameBytes) {
    TempDir source;
    make_tree(source.path(), sample_files());
    TempDir work;
    ASSERT_EQ(run_pack({source.path(), "-o", "ONE.EXE"}, work.path()).exit_code, 0);
    ASSERT_EQ(run_pack({source.path(), "-o", "TWO.EXE", "-q"}, work.path()).exit_code, 0);
    const Bytes one = test::read_file(work.file("ONE.EXE"));
    EXPECT_FALSE(one.empty());
    EXPECT_EQ(one, test::read_file(work.file("TWO.EXE")));
}

// The best levels code 512 KB chunks on as many threads as -j says; the
// file does not depend on their number.  1.3 MB in two files makes three
// chunks, the last one short.
TEST(PackerCommand, AnyNumberOfThreadsSameBytes) {
    TempDir source;
    Bytes words;
    std::mt19937 random(5);
    static const char* const kWords[] = {"pack ", "the ", "tree ", "twice\r\n", "bytes ", "same "};
    while (words.size() < 900000) {
        const char* w = kWords[random() % 6];
        words.insert(words.end(), w, w + std::strlen(w));
    }
    make_tree(source.path(), {{"words.txt", "", words}, {"noise.bin", "", seeded_bytes(400000, 6)}}, {});
    TempDir work;
    for (const char* threads : {"1", "4", "7"})
        ASSERT_EQ(run_pack({"-9", "-j", threads, source.path(), "-o", std::string("J") + threads + ".EXE"}, work.path())
                      .exit_code,
                  0);
    const Bytes one = test::read_file(work.file("J1.EXE"));
    EXPECT_EQ(test::read_file(work.file("J4.EXE")), one);
    EXPECT_EQ(test::read_file(work.file("J7.EXE")), one);
    const Unpacked unpacked = unpack_file(one);
    EXPECT_EQ(unpacked.file_data, joined(seeded_bytes(400000, 6), words));
}

// The files stream through the compressor and the output is written as it
// grows: a 300 MB file packs in a small part of that.  The file is sparse,
// so it takes no disk.  The hash-chain levels only: the best levels take
// minutes on this much under the sanitizers (bench/pack_bench.sh --big
// shows their memory).
TEST(PackerCommand, ABigFilePacksInBoundedMemory) {
    TempDir source;
    {
        std::FILE* big = std::fopen(source.file("big.bin").c_str(), "wb");
        ASSERT_NE(big, nullptr);
        ASSERT_EQ(ftruncate(fileno(big), 300L << 20), 0);
        std::fclose(big);
    }
    TempDir work;
    for (const char* level : {"-1", "-6"}) {
        SCOPED_TRACE(level);
        const PackRun run = run_pack({level, source.path(), "-o", "BIG.EXE"}, work.path());
        ASSERT_EQ(run.exit_code, 0) << run.err;
        EXPECT_GT(run.peak_kb, 0) << "no figure from peak_memory";
        EXPECT_LT(run.peak_kb, 128L << 10);
    }
}

// The file is written as it is packed: a disk that fills up on the way
// fails the pack with the system's reason and leaves nothing behind, also
// when it is the list of names that does not fit.
TEST(PackerCommand, FullDiskFailsAndLeavesNothing) {
    if (geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs takes root";
    TempDir source;
    test::write_file(source.file("noise.bin"), seeded_bytes(600000, 7));
    TempDir work;
    ASSERT_EQ(std::system(("mount -t tmpfs -o size=256k tmpfs '" + work.path() + "'").c_str()), 0);
    for (const char* method : {"--store", "-6", "-9"}) {
        SCOPED_TRACE(method);
        const PackRun run = run_pack({method, source.path(), "-o", "GAME.EXE"}, work.path());
        EXPECT_EQ(run.exit_code, 1);
        // The file named is the one asked for: its temporary file is gone.
        EXPECT_EQ(run.err, "nax pack: cannot write 'GAME.EXE': No space left on device\n");
        EXPECT_TRUE(test::list_tree(work.path()).empty());
    }
    // The archive fits elsewhere, the list of names does not: neither appears.
    test::write_file(work.file("filler"), std::string(256 << 10, 'f'));
    TempDir out;
    const PackRun names = run_pack({source.path(), "-o", out.file("GAME.EXE"), "--names", "NAMES.TXT"}, work.path());
    EXPECT_EQ(names.exit_code, 1);
    EXPECT_EQ(names.err, "nax pack: cannot write 'NAMES.TXT': No space left on device\n");
    EXPECT_EQ(test::list_tree(work.path()), std::vector<std::string>{"filler"});
    EXPECT_TRUE(test::list_tree(out.path()).empty());
    EXPECT_EQ(std::system(("umount '" + work.path() + "'").c_str()), 0);
}

// /proc/version reads as more bytes than the 0 its folder entry gives, as
// a file that grows while it is packed: the archive holds what was read,
// and the pack says so.
TEST(PackerCommand, WarnsOfAFileThatChangedWhileItWasRead) {
    TempDir source;
    test::write_file(source.file("steady.txt"), "steady");
    fs::create_symlink("/proc/version", source.file("version"));
    TempDir work;
    const PackRun run = run_pack({"-q", source.path(), "-o", "GAME.EXE"}, work.path());
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.err, "nax pack: warning: 'version' changed while it was packed; the archive holds what was read of it\n");
    fs::create_directory(work.file("out"));
    ASSERT_EQ(test::run_nax({"run", "-d", "out", "GAME.EXE"}, work.path()).exit_code, 0);
    EXPECT_EQ(test::read_text(work.file("out/VERSION")), test::read_text("/proc/version"));
    EXPECT_EQ(test::read_text(work.file("out/STEADY.TXT")), "steady");
}

TEST(PackerCommand, ListsTheNamesItChanged) {
    TempDir source;
    make_tree(source.path(), sample_files());
    TempDir work;
    const PackRun run = run_pack({source.path(), "-o", "GAME.EXE"}, work.path());
    ASSERT_EQ(run.exit_code, 0) << run.err;
    for (const char* line : {"renamed: $dir$ki$.tm~ -> $DIR$K~1.TM~\n", "renamed: big copy.dat -> BIGCOP~1.DAT\n",
                             "renamed: Source Code -> SOURCE~1\n"})
        EXPECT_NE(run.out.find(line), std::string::npos) << line << "in:\n" << run.out;
    // Names that are only upper-cased are not listed, those inside a renamed
    // folder (a.h in Source Code) included.
    for (const char* name : {"readme.txt", "main.c", "a.h"})
        EXPECT_EQ(run.out.find(name), std::string::npos) << name << " in:\n" << run.out;
    EXPECT_NE(run.out.find("GAME.EXE: 9 files in 4 folders"), std::string::npos) << run.out;

    const PackRun quiet = run_pack({"-q", source.path(), "-o", "QUIET.EXE"}, work.path());
    EXPECT_EQ(quiet.exit_code, 0);
    EXPECT_EQ(quiet.out, "");
    EXPECT_EQ(quiet.err, "");
}

TEST(PackerCommand, RenamedLinesShowControlBytesEscaped) {
    const struct {
        std::string source, shown;
    } cases[] = {
        {"a\x1B]0;pwned\a.txt", "a\\x1B]0;pwned\\x07.txt"},  // a window title
        {"\x1B[2J\x1B[31mred", "\\x1B[2J\\x1B[31mred"},      // clear and colour
        {"c1 \xC2\x9BK", "c1 \\xC2\\x9BK"},                  // CSI as UTF-8: erase the line
        {"raw \x9BK", "raw \\x9BK"},                         // CSI as one byte
        {"del\x7F.txt", "del\\x7F.txt"},
        {"caf\xC3\xA9 ok.txt", "caf\xC3\xA9 ok.txt"},  // a printable letter stays
    };
    TempDir source;
    for (const auto& c : cases) test::write_file(source.file(c.source), std::string("x"));
    TempDir work;
    const PackRun run = run_pack({source.path(), "-o", "GAME.EXE"}, work.path());
    ASSERT_EQ(run.exit_code, 0) << run.err;
    for (const auto& c : cases)
        EXPECT_NE(run.out.find("renamed: " + c.shown + " -> "), std::string::npos) << c.shown << " in:\n" << run.out;
    for (const char raw : {'\x1B', '\a', '\x7F', '\x9B'})
        EXPECT_EQ(run.out.find(raw), std::string::npos) << static_cast<int>(raw) << " in:\n" << run.out;
}

TEST(PackerCommand, OwnStubAndKey) {
    TempDir source;
    make_tree(source.path(), {{"a.txt", "", text_bytes("plain text in the file")}}, {});
    TempDir work;
    Bytes stub = test::fake_stub(700);
    stub[100] = 0xAB;
    test::write_file(work.file("MY.EXE"), stub);
    const PackRun run =
        run_pack({"--stub", "MY.EXE", "--key", "00000000", "--store", source.path(), "-o", "OUT.EXE"}, work.path());
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const Bytes file = test::read_file(work.file("OUT.EXE"));
    ASSERT_GT(file.size(), 700u + 10u + 22u);
    EXPECT_EQ(Bytes(file.begin(), file.begin() + 700), stub);
    // With a zero key and stored data the file's bytes stand in the clear.
    EXPECT_EQ(std::string(file.begin() + 710, file.begin() + 732), "plain text in the file");

    ASSERT_EQ(run_pack({"--key", "0123abEF", source.path(), "-o", "KEY.EXE"}, work.path()).exit_code, 0);
    const Unpacked keyed = unpack_file(test::read_file(work.file("KEY.EXE")), {0x01, 0x23, 0xAB, 0xEF});
    EXPECT_EQ(keyed.file_data, text_bytes("plain text in the file"));
}

// Every refusal leaves the output folder as it was: no output, no
// temporary file, an existing output untouched.
TEST(PackerCommand, RefusalsWriteNothing) {
    struct Case {
        const char* what;
        std::function<void(const std::string& source)> prepare;
        std::vector<std::string> extra;  // options before SOURCE
        const char* message;             // part of what standard error says
    };
    const Case cases[] = {
        {"a DOS path over 195 characters",
         [](const std::string& s) {
             std::string deep = s;
             for (int i = 0; i < 22; ++i) deep += "/AAAAAAAA";
             fs::create_directories(deep);
             test::write_file(deep + "/F.TXT", "x");
         },
         {},
         "at most 195"},
        {"folder paths over the path pool",
         [](const std::string& s) {
             for (int i = 0; i < 1100; ++i) fs::create_directories(s + "/D" + std::to_string(100000 + i));
         },
         {},
         "8192"},
        {"a file of 4 GiB (sparse, refused before it is read)",
         [](const std::string& s) {
             test::write_file(s + "/huge.bin", "");
             fs::resize_file(s + "/huge.bin", 0x100000000ull);
         },
         {},
         "4294967295"},
        {"a fifo in the source",
         [](const std::string& s) { mkfifo((s + "/pipe").c_str(), 0644); },
         {},
         "neither a file nor a folder"},
        {"a link back into its own folder",
         [](const std::string& s) {
             fs::create_directories(s + "/loop");
             fs::create_directory_symlink("..", s + "/loop/up");
         },
         {},
         "leads back"},
        // (A link that leads nowhere is left out with a warning instead.)
        {"an unreadable file",
         [](const std::string& s) { fs::create_symlink("/proc/self/mem", s + "/memory"); },
         {},
         "cannot read"},
        {"a stub that is no executable", [](const std::string&) {}, {"--stub", "NOTEXE"}, "MZ"},
        {"a stub with bytes behind its image", [](const std::string&) {}, {"--stub", "LONGEXE"}, "declares"},
        {"a stub that is not there", [](const std::string&) {}, {"--stub", "NOSUCH.EXE"}, "NOSUCH.EXE"},
        // The list of names would be written over the archive.
        {"--names naming the output", [](const std::string&) {}, {"--names", "./GAME.EXE"}, "the same file"},
        {"--names naming a folder", [](const std::string&) {}, {"--names", "."}, "is a folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir source;
        test::write_file(source.file("ok.txt"), "fine");
        c.prepare(source.path());
        TempDir work;
        test::write_file(work.file("NOTEXE"), "not an executable");
        Bytes long_stub = test::fake_stub(600);
        long_stub.push_back(0);
        test::write_file(work.file("LONGEXE"), long_stub);
        test::write_file(work.file("GAME.EXE"), "old contents");
        const std::vector<std::string> before = test::list_tree(work.path());

        std::vector<std::string> args = c.extra;
        args.insert(args.end(), {source.path(), "-o", "GAME.EXE"});
        const PackRun run = run_pack(args, work.path());
        EXPECT_EQ(run.exit_code, 1);
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_EQ(test::list_tree(work.path()), before);
        EXPECT_EQ(test::read_text(work.file("GAME.EXE")), "old contents");
    }
}

TEST(PackerCommand, OutputThatCannotBeWritten) {
    TempDir source;
    test::write_file(source.file("a.txt"), "a");
    TempDir work;
    fs::create_directories(work.file("taken"));
    test::write_file(work.file("taken/keep"), "k");
    const PackRun missing = run_pack({source.path(), "-o", "no/such/folder/GAME.EXE"}, work.path());
    EXPECT_EQ(missing.exit_code, 1);
    EXPECT_NE(missing.err.find("cannot create"), std::string::npos) << missing.err;
    const PackRun onto_folder = run_pack({source.path(), "-o", "taken"}, work.path());
    EXPECT_EQ(onto_folder.exit_code, 1);
    EXPECT_EQ(test::list_tree(work.path()), (std::vector<std::string>{"taken/", "taken/keep"}));
}

TEST(PackerCommand, UsageErrors) {
    TempDir work;
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"src"},                                   // no -o
        {"-o", "GAME.EXE"},                        // no source
        {"src", "other", "-o", "GAME.EXE"},        // two sources
        {"--frobnicate", "src", "-o", "G.EXE"},    // unknown option
        {"--key", "12345", "src", "-o", "G.EXE"},  // short key
        {"--key", "1234567G", "src", "-o", "G.EXE"},
        {"src", "-o"},  // -o without its value
        {"-j", "0", "src", "-o", "G.EXE"},
        {"-j", "four", "src", "-o", "G.EXE"},
    };
    for (const auto& args : cases) {
        const PackRun run = run_pack(args, work.path());
        EXPECT_EQ(run.exit_code, 2) << (args.empty() ? "" : args[0]);
        EXPECT_NE(run.err.find("nax pack --help"), std::string::npos) << run.err;
    }
    EXPECT_TRUE(test::list_tree(work.path()).empty());
}

TEST(PackerCommand, HelpExplainsEveryFlag) {
    TempDir work;
    const PackRun run = run_pack({"--help"}, work.path());
    EXPECT_EQ(run.exit_code, 0);
    for (const char* flag : {"-o, --output", "-1 .. -9", "-j, --jobs", "--store", "--no-prefix", "--key", "--stub", "-q, --quiet",
                             "-v, --verbose", "-h, --help"})
        EXPECT_NE(run.out.find(flag), std::string::npos) << flag;
}

TEST(PackerCommand, ProgressOnlyWhenAsked) {
    TempDir source;
    test::write_file(source.file("a.txt"), "a");
    TempDir work;
    EXPECT_EQ(run_pack({source.path(), "-o", "A.EXE"}, work.path()).err, "");  // standard error is no terminal
    const PackRun verbose = run_pack({"-v", source.path(), "-o", "B.EXE"}, work.path());
    EXPECT_EQ(verbose.exit_code, 0);
    EXPECT_NE(verbose.err.find("1 of 1"), std::string::npos) << verbose.err;
}

}  // namespace
