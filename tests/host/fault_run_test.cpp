// Runs that meet a real fault: a full disk (a small tmpfs mounted by the
// test as the folder the run extracts into) and archives cut short.  Each
// run must end with its exit code, keep the files it completed before the
// fault, and leave neither a temporary file nor the file it was writing.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <random>

#include "compress/compress.h"
#include "run_archive_support.h"

namespace {

using test::file;
using test::kClear;
using test::kNext;
using test::line;

// A tmpfs of `kilobytes` on a fresh folder, for as long as the object lives.
class SmallDisk {
public:
    explicit SmallDisk(unsigned kilobytes) {
        const std::string options = "size=" + std::to_string(kilobytes) + "k";
        mounted_ = mount("tmpfs", dir_.path().c_str(), "tmpfs", 0, options.c_str()) == 0;
    }
    ~SmallDisk() {
        if (mounted_) umount2(dir_.path().c_str(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;
    bool mounted() const { return mounted_; }
    const test::TempDir& dir() const { return dir_; }

private:
    test::TempDir dir_;
    bool mounted_ = false;
};

#define REQUIRE_MOUNT(disk) \
    if (!(disk).mounted()) GTEST_SKIP() << "cannot mount a tmpfs here (the fault tests need root)"

// Runs `sfx` as GAME.EXE from a folder of its own, so that the archive
// takes no room on the disk the run extracts into.
test::RunResult run_into(const test::TempDir& into, const test::Bytes& sfx,
                         const std::vector<std::string>& options = {}, const std::string& keys = "") {
    test::TempDir home;
    test::write_file(home.file("GAME.EXE"), sfx);
    std::vector<std::string> args = {"run"};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(home.file("GAME.EXE"));
    return test::run_nax(args, into.path(), keys);
}

std::string random_text(size_t size, unsigned seed) {
    std::mt19937 rng(seed);
    std::string s(size, 0);
    for (char& c : s) c = static_cast<char>(rng());
    return s;
}

const std::string kCannotWrite = "  Cannot write file\r\n";
const std::string kStoreWrite = "<REP:Write-error!>";
std::string write_error(int files) {
    return kClear + "\r\nWrite error!\r\n" + std::to_string(files) + " of " + std::to_string(files) + " files.\r\n";
}

// tmpfs counts whole 4096-byte pages; the directory file of these archives
// takes one.
TEST(FullDisk, EndsTheRunWithTheFilesCompletedBefore) {
    const std::string a = random_text(3000, 1);
    const std::string eight = random_text(8192, 2);
    const std::string shared = random_text(8000, 3);
    std::vector<test::Item> many;  // 200 records: a directory of 5600 bytes
    for (int i = 0; i < 200; ++i) many.push_back(file("F" + std::to_string(i), "x"));
    const struct {
        const char* what;
        unsigned kilobytes;
        std::vector<test::Item> items;
        std::string out;                 // behind the banner
        std::vector<std::string> files;  // what the folder holds afterwards
    } cases[] = {
        {"in the middle of a file",
         12,
         {file("A", a), file("B", random_text(20000, 4)), file("C", "c")},
         "Moving.." + line("A") + kNext + line("B") + kCannotWrite + write_error(2),
         {"A"}},
        // The decoder has gone on into the files behind when the last
        // delivery of B fails: the failure is still B's.
        {"in the last delivery of a file, with files behind it",
         44,
         {file("A", a), file("B", random_text(40000, 5)), file("C", "c"), file("D", random_text(9000, 6))},
         "Moving.." + line("A") + kNext + line("B") + "." + kCannotWrite + write_error(2),
         {"A"}},
        {"at a file's first byte",
         12,
         {file("A", eight), file("B", "b"), file("C", "c")},
         "Moving.." + line("A") + kNext + line("B") + kCannotWrite + write_error(2),
         {"A"}},
        // The store is written before the file's own bytes, at the same
        // offsets: it fills the last page.
        {"in the prefix store",
         8,
         {file("A", shared), file("B", shared + "b", 8000)},
         "Moving.." + line("A") + kStoreWrite + kCannotWrite + write_error(1),
         {}},
        {"in the shared prefix copied to the next file",
         20,
         {file("A", shared), file("B", shared + "b", 8000)},
         "Moving.." + line("A") + kNext + line("B") + kStoreWrite + kCannotWrite + write_error(2),
         {"A"}},
        // Before any file is extracted.
        {"in the directory file", 4, many, "Write error!\r\n", {}},
    };
    for (const auto& c : cases) {
        SmallDisk disk(c.kilobytes);
        REQUIRE_MOUNT(disk);
        const test::RunResult r = run_into(disk.dir(), test::sfx(test::make_archive(c.items)));
        EXPECT_EQ(r.out, test::banner() + c.out) << c.what;
        EXPECT_EQ(r.exit_code, 3) << c.what;
        EXPECT_EQ(test::list_tree(disk.dir().path()), c.files) << c.what;
        for (const std::string& name : c.files)
            for (const test::Item& i : c.items)
                if (i.entry.name == name) {
                    EXPECT_EQ(test::read_text(disk.dir().file(name)), i.content) << c.what;
                }
    }
}

// The first `keep` bytes of `bytes`.
test::Bytes cut(test::Bytes bytes, size_t keep) {
    bytes.resize(keep);
    return bytes;
}

TEST(FaultRun, EveryExitCode) {
    const std::vector<test::Item> items = {file("A", "first\r\n"), file("B", random_text(5000, 5))};
    const test::Bytes whole = test::sfx(test::make_archive(items));
    const struct {
        const char* what;
        test::Bytes sfx;
        unsigned kilobytes;  // 0: extract into an ordinary folder
        std::vector<std::string> options;
        std::string in_the_way;  // a folder of this name stands where a file goes
        int exit_code;
        std::string tail;      // the end of the transcript
        std::string keys{};    // standard input
        std::string exists{};  // a file of this name is there before the run
    } cases[] = {
        {"every file extracted", whole, 0, {}, "", 0, "OK.\r\n2 of 2 files.\r\n"},
        {"a file that cannot be created",
         whole,
         0,
         {},
         "B",
         1,
         "Cannot create file\r\n" + kClear + "\r\nOK.\r\n2 of 2 files.\r\n"},
        {"an archive cut short in its directory",
         cut(whole, whole.size() - 4),
         0,
         {},
         "",
         2,
         "MS-DOS\r\nError unpacking directory!\r\n"},
        // Ends without a word, as a header that is no archive's does.
        {"an archive cut short in its header", cut(whole, 512 + 6), 0, {}, "", 2, "MS-DOS\r\n"},
        {"a full disk", whole, 8, {}, "", 3, kCannotWrite + write_error(2)},
        {"too little memory", whole, 0, {"--free-paragraphs", "100"}, "", 8, "Not enough memory!\a"},
        // Ctrl-C read as a key, as the DOS keyboard gives it.
        {"Ctrl-C at the overwrite question", whole, 0, {}, "", 4, "File exists, overwrite? (Y/N/A)", "\x03", "A"},
    };
    for (const auto& c : cases) {
        SmallDisk disk(c.kilobytes == 0 ? 64 : c.kilobytes);
        test::TempDir plain;
        const test::TempDir& into = c.kilobytes == 0 ? plain : disk.dir();
        if (c.kilobytes != 0) REQUIRE_MOUNT(disk);
        if (!c.in_the_way.empty()) {
            ASSERT_EQ(mkdir(into.file(c.in_the_way).c_str(), 0755), 0);
        }
        if (!c.exists.empty()) test::write_file(into.file(c.exists), "old");
        const test::RunResult r = run_into(into, c.sfx, c.options, c.keys);
        EXPECT_EQ(r.exit_code, c.exit_code) << c.what << "\n" << r.out;
        EXPECT_TRUE(r.out.size() >= c.tail.size() &&
                    r.out.compare(r.out.size() - c.tail.size(), c.tail.size(), c.tail) == 0)
            << c.what << "\n"
            << r.out;
        for (const std::string& name : test::list_tree(into.path()))
            EXPECT_EQ(name.find(".TM~"), std::string::npos) << c.what << ": " << name;
    }
}

}  // namespace
