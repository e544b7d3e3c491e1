// The output of `nax pack -o`, `nax stream`, the screens of
// `nax list --save-screens` and the pictures of `nax run --save-pictures`:
// written whole through a temporary file renamed into place, and only where
// a regular file of the user's may be replaced.  Whatever else stands at the output path (a
// device, a pipe, a symbolic link, a folder, a read-only file, one name of
// a file with several) is refused with a message and left as it was.
// The reports of `nax list`, `nax test` and `nax pack` and every help and
// version text go to standard output, and one that does not all get there
// fails.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using test::TempDir;

// What stands at the path after a run, enough to tell that it is the same.
std::string describe(const std::string& path) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) return "missing";
    std::string d =
        std::to_string(st.st_mode) + " ino " + std::to_string(st.st_ino) + " links " + std::to_string(st.st_nlink);
    if (S_ISCHR(st.st_mode)) d += " dev " + std::to_string(st.st_rdev);
    if (S_ISREG(st.st_mode)) d += " " + test::read_text(path);
    if (S_ISLNK(st.st_mode)) d += " -> " + fs::read_symlink(path).string();
    return d;
}

TEST(ToolsOutput, OnlyNewNamesAndWritableRegularFilesAreWritten) {
    const struct {
        const char* what;
        std::function<void(const TempDir&, const std::string&)> make;  // puts something at the output
        const char* refusal;                       // part of the message; nullptr: written
    } cases[] = {
        {"a new name", [](const TempDir&, const std::string&) {}, nullptr},
        {"a regular file", [](const TempDir&, const std::string& out) { test::write_file(out, "old"); }, nullptr},
        {"a character device (as /dev/full)",
         [](const TempDir&, const std::string& out) {
             ASSERT_EQ(mknod(out.c_str(), S_IFCHR | 0666, makedev(1, 7)), 0);
         },
         "a character device"},
        {"a named pipe", [](const TempDir&, const std::string& out) { ASSERT_EQ(mkfifo(out.c_str(), 0644), 0); },
         "a named pipe"},
        {"a symbolic link to a file",
         [](const TempDir& d, const std::string& out) {
             test::write_file(d.file("target"), "victim");
             fs::create_symlink("target", out);
         },
         "a symbolic link"},
        {"a dangling symbolic link",
         [](const TempDir&, const std::string& out) { fs::create_symlink("nowhere/x", out); }, "a symbolic link"},
        {"a hard link",
         [](const TempDir& d, const std::string& out) {
             test::write_file(d.file("other"), "shared");
             fs::create_hard_link(d.file("other"), out);
         },
         "hard links"},
        {"a read-only file",
         [](const TempDir&, const std::string& out) {
             test::write_file(out, "keep");
             ASSERT_EQ(chmod(out.c_str(), 0444), 0);
         },
         "read-only"},
        {"a folder", [](const TempDir&, const std::string& out) { fs::create_directory(out); }, "a folder"},
    };
    // Each command and the name its output has in the folder.
    const struct {
        const char* what;
        std::vector<std::string> args;
        const char* out;
    } commands[] = {
        {"nax pack", {"pack", "-q", "src", "-o", "OUT"}, "OUT"},
        {"nax stream", {"stream", "compress", "src/A.TXT", "OUT"}, "OUT"},
        {"nax list --save-screens", {"list", "--save-screens", ".", "S.EXE"}, "S-screen-1.png"},
        {"nax run --save-pictures", {"run", "-d", "into", "--save-pictures", ".", "S.EXE"}, "picture-1.png"},
    };
    for (const auto& c : cases) {
        for (const auto& command : commands) {
            SCOPED_TRACE(std::string(c.what) + ", " + command.what);
            TempDir dir;
            fs::create_directory(dir.file("src"));
            test::write_file(dir.file("src/A.TXT"), "a file to pack");
            test::write_file(dir.file("screen.bin"), "H\x1Ei\x1E");
            // A grey pixel, which the packer scales to a whole picture.
            png_image picture{};
            picture.version = PNG_IMAGE_VERSION;
            picture.width = picture.height = 1;
            picture.format = PNG_FORMAT_RGB;
            const uint8_t grey[3] = {0x80, 0x80, 0x80};
            ASSERT_TRUE(png_image_write_to_file(&picture, dir.file("grey.png").c_str(), 0, grey, 0, nullptr));
            ASSERT_EQ(test::run_nax({"pack", "-q", "src", "-o", "S.EXE", "--screen", "screen.bin", "--picture",
                                     "grey.png"},
                                    dir.path())
                          .exit_code,
                      0);
            const std::string out = dir.file(command.out);
            c.make(dir, out);
            const std::string before = describe(out);
            const std::string target_before = describe(dir.file("target"));
            const std::string other_before = describe(dir.file("other"));
            const test::RunResult r = test::run_nax(command.args, dir.path());
            std::vector<std::string> names;
            for (const auto& e : fs::directory_iterator(dir.path())) names.push_back(e.path().filename());
            std::sort(names.begin(), names.end());
            if (c.refusal == nullptr) {
                EXPECT_EQ(r.exit_code, 0) << r.err;
                struct stat st {};
                ASSERT_EQ(lstat(out.c_str(), &st), 0);
                EXPECT_TRUE(S_ISREG(st.st_mode));
                EXPECT_GT(st.st_size, 3);
            } else {
                EXPECT_NE(r.exit_code, 0);
                EXPECT_NE(r.err.find(c.refusal), std::string::npos) << r.err;
                EXPECT_NE(r.err.find("not replaced"), std::string::npos) << r.err;
                EXPECT_EQ(describe(out), before);
            }
            // The link's target and the other name of a hard link are never touched.
            EXPECT_EQ(describe(dir.file("target")), target_before);
            EXPECT_EQ(describe(dir.file("other")), other_before);
            // No temporary file is left beside the output.
            for (const std::string& n : names)
                EXPECT_EQ(n.find(command.out + std::string(".")), std::string::npos) << n;
        }
    }
}

TEST(ToolsOutput, ReportsThatDoNotReachStandardOutputFail) {
    TempDir dir;
    fs::create_directory(dir.file("src"));
    test::write_file(dir.file("src/A.TXT"), "a file to pack");
    ASSERT_EQ(test::run_nax({"pack", "-q", "src", "-o", "G.EXE"}, dir.path()).exit_code, 0);
    const std::vector<std::string> commands[] = {
        {"list", "G.EXE"},
        {"list", "--json", "G.EXE"},
        {"list", "-1", "G.EXE"},
        {"list", "G.EXE", "MISSING.EXE"},
        {"test", "G.EXE"},
        {"test", "G.EXE", "G.EXE"},
        // The archive is written all the same: only its report is lost.
        {"pack", "src", "-o", "P.EXE"},
        {"--help"},
        {"--version"},
        {"run", "--help"},
        {"pack", "--help"},
        {"stream", "--version"},
    };
    for (const std::vector<std::string>& args : commands) {
        std::string shown;
        for (const std::string& a : args) shown += a + " ";
        SCOPED_TRACE(shown);
        const std::string command = args[0][0] == '-' ? "nax" : "nax " + args[0];
        const std::string message = command + ": cannot write standard output: No space left on device\n";
        const test::RunResult full = test::run_nax(args, dir.path(), "", "/dev/full");
        EXPECT_EQ(full.exit_code, 3);
        // Said once, whatever the number of files.
        const size_t at = full.err.find(message);
        EXPECT_NE(at, std::string::npos) << full.err;
        EXPECT_EQ(full.err.find(message, at + 1), std::string::npos) << full.err;
        if (args[0] == "pack") {
            EXPECT_EQ(test::run_nax({"test", "P.EXE"}, dir.path()).exit_code, 0);
            fs::remove(dir.file("P.EXE"));
        }
        // The same report on a pipe that takes it all.
        const test::RunResult sound = test::run_nax(args, dir.path());
        EXPECT_EQ(sound.err.find("cannot write"), std::string::npos) << sound.err;
        EXPECT_LE(sound.exit_code, 1);
        EXPECT_FALSE(sound.out.empty());
    }
}

}  // namespace
