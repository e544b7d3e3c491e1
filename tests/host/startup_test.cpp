// The startup checks, run end to end through `nax run` on small fixtures.
#include <gtest/gtest.h>

#include "startup/archive_format.h"
#include "support/test_support.h"

namespace {

using test::Bytes;

// A self-extracting file: a fake stub of `image_size` bytes, then `archive`.
Bytes sfx(uint32_t image_size, const Bytes& archive) {
    Bytes file = test::fake_stub(image_size);
    file.insert(file.end(), archive.begin(), archive.end());
    return file;
}

// Appends the fields in file order: magic, version, method, then the 32-bit directory offset. A
// four-character magic makes 10 bytes, so the offset of 10 that the tests pass equals the header's
// own length, and nothing follows the header in their files.
Bytes header(const std::string& magic, uint8_t version, uint8_t method, uint32_t directory_offset) {
    Bytes h;
    test::append(h, magic);
    h.push_back(version);
    h.push_back(method);
    test::put32(h, directory_offset);
    return h;
}

// Each call gets its own temporary folder, so one case cannot see files left by another.
test::RunResult run_file(const Bytes& file) {
    test::TempDir dir;
    test::write_file(dir.file("GAME.EXE"), file);
    return test::run_nax({"run", "GAME.EXE"}, dir.path());
}

// The arguments are the header's count of 512-byte pages and the bytes used in the last one: 12 *
// 512 + 53 = 6197. Zero bytes used means a full last page, so 13 * 512 = 6656.
TEST(ArchiveStart, FollowsTheExecutableHeader) {
    EXPECT_EQ(archive_start_offset(13, 53), 6197u);
    EXPECT_EQ(archive_start_offset(13, 0), 6656u);
    EXPECT_EQ(archive_start_offset(1, 1), 1u);
}

TEST(Startup, AnswersAsTheStubDoes) {
    const std::string banner = test::banner();
    // An accepted header hands over to the extraction run, which finds no
    // directory stream behind it.
    const std::string accepted = banner + "Error unpacking directory!\r\n";
    // All cases end with code 2, even the accepted ones, so only the text after the banner tells
    // how far the run got.
    const struct {
        const char* what;
        Bytes file;
        std::string out;
        int exit_code;
    } cases[] = {
        {"accepted header", sfx(6197, header("NAX>", 0x13, 1, 10)), accepted, 2},
        {"header at a full last page", sfx(6656, header("NAX>", 0x13, 0, 10)), accepted, 2},
        {"not an executable", Bytes{'Z', 'M', 0, 0, 1, 0, 0, 0}, banner + "Bad archive!\r\n", 2},
        {"empty file", Bytes{}, banner + "Bad archive!\r\n", 2},
        {"header cut short: 9 bytes", [] {
             // The file is 610 bytes; dropping the last leaves 9 of the header's 10. Too few bytes
             // for a header gives the banner alone, while a complete header with a wrong magic
             // gives "Bad archive!".
             Bytes f = sfx(600, header("NAX>", 0x13, 1, 10));
             f.pop_back();
             return f;
         }(),
         banner, 2},
        {"no header at all", test::fake_stub(600), banner, 2},
        {"method 4 is accepted", sfx(600, header("NAX>", 0x13, 4, 10)), accepted, 2},
        {"method 5 is refused", sfx(600, header("NAX>", 0x13, 5, 10)), banner + "Unknown method!\r\n", 2},
        {"method 255 is refused", sfx(600, header("NAX>", 0x13, 255, 10)), banner + "Unknown method!\r\n", 2},
        {"any version is accepted", sfx(600, header("NAX>", 0xFF, 2, 10)), accepted, 2},
    };
    for (const auto& c : cases) {
        const test::RunResult r = run_file(c.file);
        EXPECT_EQ(r.out, c.out) << c.what;
        EXPECT_EQ(r.exit_code, c.exit_code) << c.what;
    }
}

TEST(Startup, EveryOneByteChangeOfTheMagicIsRefused) {
    for (int i = 0; i < 4; ++i) {
        std::string magic = "NAX>";
        // Flipping bit 0x20 turns 'N' into 'n', so the test also shows that the magic is compared
        // with regard to case.
        magic[static_cast<size_t>(i)] = static_cast<char>(magic[static_cast<size_t>(i)] ^ 0x20);
        const test::RunResult r = run_file(sfx(600, header(magic, 0x13, 1, 10)));
        EXPECT_EQ(r.out, test::banner() + "Bad archive!\r\n") << magic;
        EXPECT_EQ(r.exit_code, 2) << magic;
    }
}

TEST(Startup, MissingOwnFileCannotBeOpened) {
    test::TempDir dir;
    const test::RunResult r = test::run_nax({"run", "ABSENT.EXE"}, dir.path());
    EXPECT_EQ(r.out, test::banner() + "Cannot open archive!\r\n");
    EXPECT_EQ(r.exit_code, 2);
}

TEST(Startup, ShortMemoryEndsWithCodeEightAfterTheBanner) {
    // The two amounts stop the run at different steps, yet both must give the same message and
    // code. The message ends in a bell, with no line break.
    const struct {
        const char* paragraphs;
        const char* what;
    } cases[] = {{"2028", "program block cannot be kept"}, {"6124", "work area cannot be had"}};
    for (const auto& c : cases) {
        test::TempDir dir;
        test::write_file(dir.file("GAME.EXE"), sfx(600, header("NAX>", 0x13, 1, 10)));
        const test::RunResult r = test::run_nax({"run", "--free-paragraphs", c.paragraphs, "GAME.EXE"}, dir.path());
        EXPECT_EQ(r.out, test::banner() + "Not enough memory!\a") << c.what;
        EXPECT_EQ(r.exit_code, 8) << c.what;
    }
    // 6125 is one paragraph above the second failing amount, which pins the exact limit. Code 2
    // instead of 8 shows that the memory checks were passed.
    test::TempDir dir;
    test::write_file(dir.file("GAME.EXE"), sfx(600, header("NAX>", 0x13, 1, 10)));
    // Enough memory: the run goes on to the missing directory stream.
    EXPECT_EQ(test::run_nax({"run", "--free-paragraphs", "6125", "GAME.EXE"}, dir.path()).exit_code, 2);
}

}  // namespace
