// The trailer flags of `nax pack` and what `nax list` says about blocks.
#include <gtest/gtest.h>

#include <filesystem>

#include "trailer_test_support.h"

namespace {

using test::Bytes;

// Bytes that do not compress, so that the archive spans many sectors.
Bytes data() {
    // The bytes come from a fixed seed, so each call returns the same 5000 and a test can call it
    // again for the expected contents. Bits 16 to 23 of the generator's state are taken: the first
    // step gives 3429651764, hence 0x6C.
    Bytes out(5000);
    uint32_t seed = 7;
    for (uint8_t& b : out) {
        seed = seed * 1103515245u + 12345u;
        b = static_cast<uint8_t>(seed >> 16);
    }
    return out;
}

// Sets up a folder of its own with the input files, packs src/DATA.TXT there into GAME.EXE and
// keeps the result. It asserts nothing, so that tests expecting a failed pack can use it too; the
// folder lives as long as the object.
struct Packed {
    test::TempDir dir;
    test::RunResult pack;

    explicit Packed(const std::vector<std::string>& flags) {
        test::write_file(dir.file("FIRST.TXT"), std::string("first comment"));
        test::write_file(dir.file("LAST.TXT"), std::string("last comment"));
        test::write_file(dir.file("SCREEN.BIN"), std::string("H\x1EI\x1E"));
        test::write_file(dir.file("NOTPNG.PNG"), std::string("plain text"));
        const std::string src = dir.file("src");
        std::filesystem::create_directory(src);
        test::write_file(src + "/DATA.TXT", data());
        std::vector<std::string> args{"pack", "src", "-o", "GAME.EXE", "-q"};
        // The flags go last, so a lone --screen has nothing after it to take as its file.
        args.insert(args.end(), flags.begin(), flags.end());
        pack = test::run_nax(args, dir.path());
    }
};

// Splits at '\n' and drops it; text after the last one is left out, so "a\nb\nc" gives "a" and
// "b".
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        out.push_back(text.substr(start, end - start));
    return out;
}

// The comments show in the order given: they are written in reverse into
// the places given to comments, and the recovery record keeps its place.
TEST(TrailerPack, CommentsAreShownInTheOrderGiven) {
    // The comment places are first, third and fourth. Filled in reverse they hold LAST, SCREEN and
    // FIRST, with the record still second; the stub works from the end of the file, so it meets
    // FIRST, SCREEN, the record, then LAST.
    Packed p({"--comment", "FIRST.TXT", "--recovery", "64,4", "--screen", "SCREEN.BIN", "--comment", "LAST.TXT"});
    ASSERT_EQ(p.pack.exit_code, 0) << p.pack.out;
    // A second folder holds nothing but GAME.EXE, so the DATA.TXT read from it below must have
    // been extracted.
    test::TempDir run;
    test::write_file(run.file("GAME.EXE"), test::read_file(p.dir.file("GAME.EXE")));
    const test::RunResult r = test::run_nax({"run", "GAME.EXE"}, run.path(), "abc");
    const std::string prompt = test::comment_prompt();
    // The three keys answer three prompts. The second prompt stands alone because the screen
    // comment's cells do not show up in standard output, and "Ok." comes from the recovery record.
    // Output after "Moving." is not compared.
    const std::string expected =
        test::banner() + "first comment" + prompt + prompt + "Ok.\r\n\r\n" + "last comment" + prompt + "Moving.";
    EXPECT_EQ(r.out.substr(0, expected.size()), expected);
    EXPECT_EQ(test::read_file(run.file("DATA.TXT")), data());

    const test::RunResult list = test::run_nax({"list", "GAME.EXE"}, p.dir.path());
    EXPECT_EQ(list.exit_code, 0);
    const std::vector<std::string> l = lines(list.out);
    ASSERT_GE(l.size(), 5u) << list.out;
    // The CRC block comes first, right behind the archive, and is handled last.
    const std::vector<std::string> blocks(l.end() - 5, l.end());
    EXPECT_EQ(blocks[4], "  file CRCs, 1 entries (16 stored)") << list.out;
    // nax list shows the blocks as the stub meets them.
    EXPECT_EQ(blocks[0].substr(0, 25), "  text comment, 13 bytes ") << list.out;
    EXPECT_EQ(blocks[1].substr(0, 27), "  screen comment, 4 bytes (") << list.out;
    EXPECT_NE(blocks[1].find(", 2 cells"), std::string::npos) << list.out;
    EXPECT_NE(blocks[2].find("recovery record: 64-byte sectors, 4 areas"), std::string::npos) << list.out;
    EXPECT_NE(blocks[2].find("archive intact"), std::string::npos) << list.out;
    EXPECT_EQ(blocks[3].substr(0, 25), "  text comment, 12 bytes ") << list.out;
    EXPECT_NE(list.out.find("DATA.TXT"), std::string::npos);
}

TEST(TrailerPack, RecoveryRecordHasDefaults) {
    Packed p({"--recovery"});
    ASSERT_EQ(p.pack.exit_code, 0) << p.pack.out;
    const test::RunResult list = test::run_nax({"list", "GAME.EXE"}, p.dir.path());
    EXPECT_NE(list.out.find("recovery record: 512-byte sectors, 16 areas"), std::string::npos) << list.out;
}

TEST(TrailerPack, BadTrailerFlagsWriteNothing) {
    // Flags or values wrong in themselves give exit code 2, files that are missing or of the wrong
    // kind give 1. The sector size 510 is refused because 510 % 4 = 2.
    const struct {
        std::vector<std::string> flags;
        int exit_code;
        const char* what;
    } cases[] = {
        {{"--recovery", "510,16"}, 2, "sector size not a multiple of 4"},
        {{"--recovery", "512,65"}, 2, "too many areas"},
        {{"--picture", "NOTPNG.PNG"}, 1, "not a PNG"},
        {{"--comment", "ABSENT.TXT"}, 1, "missing comment file"},
        {{"--screen"}, 2, "flag without its file"},
    };
    // Each case packs in a fresh folder, so a GAME.EXE found there can only come from that case.
    for (const auto& c : cases) {
        Packed p(c.flags);
        EXPECT_EQ(p.pack.exit_code, c.exit_code) << c.what;
        EXPECT_FALSE(test::file_exists(p.dir.file("GAME.EXE"))) << c.what;
    }
}

TEST(TrailerList, ReportsDamageWithoutChangingTheFile) {
    Packed p({"--comment", "FIRST.TXT", "--recovery", "64,4"});
    ASSERT_EQ(p.pack.exit_code, 0) << p.pack.out;
    Bytes file = test::read_file(p.dir.file("GAME.EXE"));
    const uint32_t start = nax::declared_image_size(file);
    const size_t record_end = file.size() - 16;  // the recovery record's trailer
    // Sectors are 64 bytes: offset 70 is in sector 1 and 70 + 256 = 326 in sector 5, four apart
    // and so in the same one of the 4 areas. Counted from the trailer, -3 falls just before it, in
    // the record's body, and +5 inside its 16 bytes.
    const struct {
        const char* what;
        std::vector<size_t> flips;  // offsets from the archive start; past the end: from the record's trailer
        std::vector<std::string> options;
        const char* says;
        int exit_code;
    } cases[] = {
        {"intact", {}, {}, "archive intact\n", 0},
        {"one bad sector", {70}, {}, "1 bad sector(s), repairable", 1},
        {"two in one area", {70, 70 + 4 * 64}, {}, "2 bad sector(s), not all repairable", 1},
        {"the record's own parity", {record_end - start - 3}, {}, "the record itself is damaged", 1},
        {"the record unusable", {record_end - start + 5}, {}, "recovery record: unusable", 1},
        {"wrong key", {}, {"--key", "00000000"}, "directory: does not decode", 1},
    };
    for (const auto& c : cases) {
        Bytes damaged = file;
        // Adding start turns the offset back into a position in the file.
        for (size_t at : c.flips) damaged[start + at] ^= 0x10;
        test::write_file(p.dir.file("BAD.EXE"), damaged);
        std::vector<std::string> args{"list"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back("BAD.EXE");
        const test::RunResult list = test::run_nax(args, p.dir.path());
        EXPECT_NE(list.out.find(c.says), std::string::npos) << c.what << "\n" << list.out;
        EXPECT_EQ(list.exit_code, c.exit_code) << c.what;
        EXPECT_EQ(test::read_file(p.dir.file("BAD.EXE")), damaged) << c.what;
    }
    const test::RunResult not_exe = test::run_nax({"list", "FIRST.TXT"}, p.dir.path());
    EXPECT_EQ(not_exe.exit_code, 1);
    EXPECT_EQ(not_exe.out, "");
}

}  // namespace
