// A large self-extracting file is looked into in bounded memory: nax list,
// nax test and nax run with a pattern read what they need of the file as
// they go (FileBytes), where they read it whole before (a 300 MB archive
// took 311 MB).
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "packer/file_bytes.h"
#include "run_archive_support.h"
#include "support/test_support.h"

namespace {

TEST(LargeArchive, IsLookedIntoInBoundedMemory) {
    test::TempDir dir;
    // A small archive with 300 MB behind it that no block claims (a hole on
    // disk): the run reads its own file only where the archive lies, and
    // the tools must not hold the rest.
    const std::string big = dir.file("BIG.EXE");
    test::write_file(big, test::sfx(test::make_archive({test::file("README.TXT", "hello\r\n")})));
    ASSERT_EQ(truncate(big.c_str(), 300L << 20), 0);
    const struct {
        const char* args;
        int exit_code;
    } cases[] = {
        {"list BIG.EXE", 0},
        {"list --json BIG.EXE", 0},
        {"test BIG.EXE", 0},
        {"run -o -d out BIG.EXE README.TXT", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        // The sanitizer's quarantine of freed blocks is off, so that the
        // peak is what the program keeps.
        const std::string command = "cd '" + dir.path() + "' && ASAN_OPTIONS=$ASAN_OPTIONS:quarantine_size_mb=0 '" +
                                    NAX_PEAK_MEMORY + "' peak '" + NAX_BINARY + "' " + c.args + " >/dev/null";
        const int status = std::system(command.c_str());
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), c.exit_code);
        const long peak_kb = std::atol(test::read_text(dir.file("peak")).c_str());
        EXPECT_GT(peak_kb, 0) << "no figure from peak_memory";
        EXPECT_LT(peak_kb, 64L << 10);
    }
    EXPECT_EQ(test::read_text(dir.file("out/README.TXT")), "hello\r\n");
}

// Reads inside the size the file had when it was opened succeed, reads
// past it fail as out of range, and a file cut short since then fails with
// the reason, small reads (through the block) and large ones alike.
TEST(LargeArchive, FileBytesReadWhereAsked) {
    test::TempDir dir;
    const std::string path = dir.file("F");
    std::string content(200000, 0);
    for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 31 % 251);
    test::write_file(path, content);
    std::string error;
    const std::unique_ptr<nax::FileBytes> file = nax::FileBytes::open(path, error);
    ASSERT_NE(file, nullptr) << error;
    ASSERT_EQ(file->size(), content.size());
    std::string got(100000, 0);
    const struct {
        uint64_t offset;
        size_t count;
        bool read;
    } reads[] = {
        {0, 16, true},          {199984, 16, true},     {120000, 70000, true}, {199990, 16, false},
        {200000, 0, true},      {200001, 0, false},     {~uint64_t{0}, 1, false},
    };
    for (const auto& r : reads) {
        SCOPED_TRACE(std::to_string(r.offset) + " +" + std::to_string(r.count));
        EXPECT_EQ(file->read(r.offset, &got[0], r.count), r.read);
        if (r.read) {
            EXPECT_EQ(got.substr(0, r.count), content.substr(static_cast<size_t>(r.offset), r.count));
        }
    }
    EXPECT_EQ(file->error(), "");

    ASSERT_EQ(truncate(path.c_str(), 1000), 0);
    EXPECT_FALSE(file->read(150000, &got[0], 16));
    EXPECT_FALSE(file->read(100000, &got[0], 50000));
    EXPECT_EQ(file->error(), "cannot be read: it has shrunk since it was opened");

    // An empty file: nothing to read, into no buffer at all.
    test::write_file(dir.file("empty"), "");
    const std::unique_ptr<nax::FileBytes> empty = nax::FileBytes::open(dir.file("empty"), error);
    ASSERT_NE(empty, nullptr) << error;
    EXPECT_TRUE(empty->read(0, nullptr, 0));
    EXPECT_FALSE(empty->read(0, &got[0], 1));

    const std::unique_ptr<nax::FileBytes> missing = nax::FileBytes::open(dir.file("none"), error);
    EXPECT_EQ(missing, nullptr);
    EXPECT_EQ(error, "cannot be opened: No such file or directory");
}

}  // namespace
