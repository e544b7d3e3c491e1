// The CRC block: what `nax pack` writes by default, how a stub that does
// not know it walks past it, and what the stub does with damaged file data
// with and without the CRC block and the recovery record.
#include <gtest/gtest.h>

#include <filesystem>

#include "packer/file_checks.h"
#include "trailer_test_support.h"

namespace {

using test::Bytes;

Bytes noise(size_t size, uint32_t seed) {
    Bytes out(size);
    for (uint8_t& b : out) {
        seed = seed * 1103515245u + 12345u;
        b = static_cast<uint8_t>(seed >> 16);
    }
    return out;
}

TEST(FileCheck, CrcIsZipsCrc32) {
    const nax::Crc32 crc32;
    const std::string check = "123456789";
    EXPECT_EQ(crc32.of(reinterpret_cast<const uint8_t*>(check.data()), check.size()), 0xCBF43926u);
    EXPECT_EQ(crc32.of(nullptr, 0), 0u);
    // Longer than one far_crc32 step of 32 KB: the halves carry on.
    const Bytes long_data = noise(100000, 3);
    uint32_t bitwise = 0xFFFFFFFF;
    for (uint8_t b : long_data) {
        bitwise ^= b;
        for (int k = 0; k < 8; ++k) bitwise = bitwise & 1 ? bitwise >> 1 ^ 0xEDB88320 : bitwise >> 1;
    }
    EXPECT_EQ(crc32.of(long_data.data(), long_data.size()), ~bitwise);
}

TEST(FileCheck, FileCrcsIncludeTheSharedPrefix) {
    const Bytes a = noise(3000, 1);
    Bytes b(a.begin(), a.begin() + 1000);
    const Bytes tail = noise(500, 2);
    b.insert(b.end(), tail.begin(), tail.end());
    std::vector<nax::DirEntry> records(3);
    records[0].name = "A";
    records[0].size = 3000;
    records[1].name = "D";
    records[1].attributes = nax::kDirectoryAttributes;
    records[1].shared_prefix = 1000;
    records[2].name = "B";
    records[2].size = 1500;
    records[2].shared_prefix = 1000;
    Bytes stream = a;
    stream.insert(stream.end(), tail.begin(), tail.end());
    const nax::Crc32 crc32;
    const std::vector<uint32_t> crcs = nax::file_crcs(records, stream, nax::kPrefixVersion);
    EXPECT_EQ(crcs, (std::vector<uint32_t>{crc32.of(a.data(), a.size()), crc32.of(b.data(), b.size())}));
}

// A stub that does not know type 6 decodes the body like a comment's: the
// lead gives it no bytes, so it says "Unknown comment type!" and walks on.
TEST(FileCheck, LeadDecodesToNothing) {
    test::Sfx sfx = test::make_sfx({{"A.TXT", Bytes{'h', 'i'}}});
    std::string error;
    ASSERT_TRUE(nax::append_file_checks(sfx.file, sfx.archive_start, {0x12345678u}, nax::build_scramble_key(), error));
    const std::vector<nax::ChainEntry> chain = nax::read_trailer_chain(sfx.file, sfx.archive_start);
    ASSERT_EQ(chain.size(), 1u);
    EXPECT_EQ(chain[0].trailer.block_type, nax::kFileChecks);
    size_t decoded = 0;
    EXPECT_TRUE(nax::decode_stream_at(sfx.file, chain[0].block_start, nax::build_scramble_key(),
                                      [&](const uint8_t*, size_t count) {
                                          decoded += count;
                                          return true;
                                      }));
    EXPECT_EQ(decoded, 0u);
    std::vector<uint32_t> crcs;
    ASSERT_TRUE(nax::read_file_checks(sfx.file, chain[0], crcs));
    EXPECT_EQ(crcs, std::vector<uint32_t>{0x12345678u});
}

TEST(FileCheck, DefaultRecoverySize) {
    const struct {
        uint64_t protected_bytes;
        uint16_t sector_size;
        uint16_t area_count;
    } cases[] = {
        {600, 512, 1},          // at least one area, though far above 2 %
        {100000, 512, 3},       // 1500 bytes of parity wanted
        {2000000, 512, 59},     // 30,000
        {2300000, 1024, 34},    // beyond 64 areas of 512
        {100000000, 1024, 63},  // as much as a record holds
    };
    for (const auto& c : cases) {
        uint16_t sector_size = 0;
        uint16_t area_count = 0;
        nax::default_recovery_setting(c.protected_bytes, sector_size, area_count);
        EXPECT_EQ(sector_size, c.sector_size) << c.protected_bytes;
        EXPECT_EQ(area_count, c.area_count) << c.protected_bytes;
        EXPECT_EQ(nax::recovery_limits_error(sector_size, area_count), "") << c.protected_bytes;
    }
}

// A folder of two files, B sharing A's first 10,000 bytes.
struct Source {
    test::TempDir dir;
    Bytes a = noise(20000, 1);
    Bytes b;

    Source() {
        b.assign(a.begin(), a.begin() + 10000);
        const Bytes tail = noise(3000, 2);
        b.insert(b.end(), tail.begin(), tail.end());
        std::filesystem::create_directory(dir.file("src"));
        test::write_file(dir.file("src/A.BIN"), a);
        test::write_file(dir.file("src/B.BIN"), b);
    }

    test::RunResult pack(const std::vector<std::string>& flags, const std::string& output) const {
        std::vector<std::string> args{"pack", "-q", "src", "-o", output};
        args.insert(args.end(), flags.begin(), flags.end());
        return test::run_nax(args, dir.path());
    }
};

std::vector<uint8_t> block_types(const Bytes& file) {
    std::vector<uint8_t> types;
    for (const nax::ChainEntry& e : nax::read_trailer_chain(file, nax::declared_image_size(file)))
        types.push_back(e.trailer.block_type);
    return types;
}

TEST(FileCheck, PackWritesCrcsAndARecoveryRecordByDefault) {
    const Source source;
    const struct {
        std::vector<std::string> flags;
        std::vector<uint8_t> blocks;  // in the order the stub handles them
    } cases[] = {
        {{}, {nax::kRecoveryRecord, nax::kFileChecks}},
        {{"--no-crc"}, {nax::kRecoveryRecord}},
        {{"--no-recovery"}, {nax::kFileChecks}},
        {{"--no-recovery", "--no-crc"}, {}},
        {{"--recovery", "64,4", "--comment", "src/A.BIN"}, {nax::kTextComment, nax::kRecoveryRecord, nax::kFileChecks}},
    };
    for (const auto& c : cases) {
        const test::RunResult r = source.pack(c.flags, "GAME.EXE");
        ASSERT_EQ(r.exit_code, 0) << r.out;
        EXPECT_EQ(block_types(test::read_file(source.dir.file("GAME.EXE"))), c.blocks)
            << testing::PrintToString(c.flags);
    }
    const test::RunResult both = source.pack({"--recovery", "--no-recovery"}, "BOTH.EXE");
    EXPECT_EQ(both.exit_code, 2);
    EXPECT_FALSE(test::file_exists(source.dir.file("BOTH.EXE")));
}

// 64 bytes flipped inside A's stored data, which decoding cannot notice:
// what tells, with and without the CRC block and the recovery record.
TEST(FileCheck, DamagedStreamData) {
    const Source source;
    const std::string a_bad = "\"A.BIN\" . CRC error!";
    const std::string b_bad = "\"B.BIN\" . CRC error!";
    const std::string repair_question = "Bad sector(s) found!  Overwrite?";
    const struct {
        const char* what;
        std::vector<std::string> flags;
        const char* keys;
        std::vector<std::string> shown;      // in the transcript
        std::vector<std::string> not_shown;  // nowhere in it
        bool intact;                         // both files come out right
        int exit_code;
    } cases[] = {
        {"CRCs and record, repair declined",
         {},
         "n",
         {repair_question, a_bad, b_bad, "Unpack error!\r\n2 of 2 files."},
         {"OK."},
         false,
         2},
        {"CRCs and record, repaired", {}, "y", {repair_question + "*", "OK.\r\n2 of 2 files."}, {"CRC error"}, true, 0},
        // B's shared prefix comes from A's damaged bytes: both fail.
        {"CRCs alone", {"--no-recovery"}, "", {a_bad, b_bad, "Unpack error!\r\n2 of 2 files."}, {"OK."}, false, 2},
        // The extraction cannot tell, but the declined repair left damage.
        {"record alone, repair declined",
         {"--no-crc"},
         "n",
         {repair_question, "OK.\r\n2 of 2 files."},
         {"CRC"},
         false,
         2},
        // Nothing to check against: the damage passes.
        {"neither", {"--no-crc", "--no-recovery"}, "", {"OK.\r\n2 of 2 files."}, {"CRC", "Bad sector"}, false, 0},
    };
    for (const auto& c : cases) {
        std::vector<std::string> flags = {"--store"};
        flags.insert(flags.end(), c.flags.begin(), c.flags.end());
        ASSERT_EQ(source.pack(flags, "GAME.EXE").exit_code, 0) << c.what;
        Bytes file = test::read_file(source.dir.file("GAME.EXE"));
        const size_t at = nax::declared_image_size(file) + nax::kArchiveHeaderBytes + 5000;
        for (size_t i = 0; i < 64; ++i) file[at + i] ^= 0xA5;
        test::TempDir run;
        test::write_file(run.file("GAME.EXE"), file);
        const test::RunResult r = test::run_nax({"run", "GAME.EXE"}, run.path(), c.keys);
        for (const std::string& s : c.shown)
            EXPECT_NE(r.out.find(s), std::string::npos) << c.what << ": " << s << "\n" << r.out;
        for (const std::string& s : c.not_shown)
            EXPECT_EQ(r.out.find(s), std::string::npos) << c.what << ": " << s << "\n" << r.out;
        EXPECT_EQ(r.exit_code, c.exit_code) << c.what;
        const bool intact =
            test::read_file(run.file("A.BIN")) == source.a && test::read_file(run.file("B.BIN")) == source.b;
        EXPECT_EQ(intact, c.intact) << c.what;
    }
}

// nax list: the CRC of each file beside it, and a CRC block that does not
// fit the directory is damage.
TEST(FileCheck, ListShowsCrcsAndRefusesATableOfAnotherDirectory) {
    const Source source;
    ASSERT_EQ(source.pack({"--no-recovery"}, "GAME.EXE").exit_code, 0);
    const nax::Crc32 crc32;
    char a_line[64];
    std::snprintf(a_line, sizeof a_line, "%08X  A.BIN", crc32.of(source.a.data(), source.a.size()));
    const test::RunResult list = test::run_nax({"list", "GAME.EXE"}, source.dir.path());
    EXPECT_NE(list.out.find(a_line), std::string::npos) << list.out;
    EXPECT_NE(list.out.find("file CRCs, 2 entries"), std::string::npos) << list.out;
    EXPECT_EQ(list.exit_code, 0);

    // One entry more: the trailer's block moves 4 bytes on.
    Bytes file = test::read_file(source.dir.file("GAME.EXE"));
    const Bytes trailer(file.end() - 16, file.end());
    file.resize(file.size() - 16);
    file.insert(file.end(), {0, 0, 0, 0});
    file.insert(file.end(), trailer.begin(), trailer.end());
    test::write_file(source.dir.file("MORE.EXE"), file);
    const test::RunResult more = test::run_nax({"list", "MORE.EXE"}, source.dir.path());
    EXPECT_NE(more.out.find("3 stored for 2 files"), std::string::npos) << more.out;
    EXPECT_EQ(more.exit_code, 1);
}

// A table one entry short: the file without an entry fails its check, and
// the stub goes on; the extra entry of a longer table is never read.
TEST(FileCheck, TableOfAnotherLength) {
    const Source source;
    ASSERT_EQ(source.pack({"--no-recovery"}, "GAME.EXE").exit_code, 0);
    const Bytes packed = test::read_file(source.dir.file("GAME.EXE"));
    const struct {
        int entries_added;
        const char* shown;
        int exit_code;
    } cases[] = {
        {-1, "\"A.BIN\" .\r\n", 2},
        {-1, "\"B.BIN\" . CRC error!\r\n", 2},
        {+1, "OK.\r\n2 of 2 files.", 0},
    };
    for (const auto& c : cases) {
        Bytes file = packed;
        const Bytes trailer(file.end() - 16, file.end());
        file.resize(file.size() - 16);
        if (c.entries_added < 0)
            file.resize(file.size() - 4);
        else
            file.insert(file.end(), {1, 2, 3, 4});
        file.insert(file.end(), trailer.begin(), trailer.end());
        test::TempDir run;
        test::write_file(run.file("GAME.EXE"), file);
        const test::RunResult r = test::run_nax({"run", "GAME.EXE"}, run.path());
        EXPECT_NE(r.out.find(c.shown), std::string::npos) << c.shown << "\n" << r.out;
        EXPECT_EQ(r.exit_code, c.exit_code) << c.shown;
        EXPECT_EQ(test::read_file(run.file("B.BIN")), source.b) << c.shown;
    }
}

}  // namespace
