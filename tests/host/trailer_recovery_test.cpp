// The recovery record: its check values, the packer's record, and the
// stub's scan, verdict, prompts and repair run through `nax run`.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>
#include <vector>

#include "trailer/trailer.h"
#include "trailer_test_support.h"

namespace {

using test::Bytes;
using test::Sfx;

// ---- check values ---------------------------------------------------------------

TEST(RecoveryChecks, KnownValues) {
    const uint8_t abc[] = {'a', 'b', 'c'};
    EXPECT_EQ(sector_check_byte(abc, 3), 0x8C);
    const uint8_t zeros[512] = {};
    EXPECT_EQ(sector_check_byte(zeros, 512), 0x1B);

    uint16_t sum = 0;
    for (uint8_t s : abc) sum = check_byte_checksum_step(sum, s);
    EXPECT_EQ(sum, 0x00AB);
    // The top bit comes round and is added again.
    EXPECT_EQ(check_byte_checksum_step(0x8000, 0), 0x0002);
    EXPECT_EQ(check_byte_checksum_step(0x00FF, 0x01), 0x01FF);  // the carry out of the low byte is dropped

    uint8_t words[8] = {'a', 'b', 'c', 0};
    EXPECT_EQ(parity_checksum(far_from_near(words), 4), 0x6261);
    const uint8_t top[8] = {0, 0, 0, 0x80, 1, 0, 0, 0};
    uint8_t copy[8];
    std::copy(top, top + 8, copy);
    // p = 0x80000000, then rotated (1) + 1 + top bit (1) = 3.
    EXPECT_EQ(parity_checksum(far_from_near(copy), 8), 0x0003);
}

// The scan's one pass: the check byte of the sector it XORs into the parity.
TEST(RecoveryChecks, XorPassGivesTheCheckByte) {
    for (const uint16_t size : {uint16_t{4}, uint16_t{8}, uint16_t{512}, uint16_t{4096}}) {
        std::vector<uint8_t> sector(size), parity(size), expected(size);
        for (uint16_t i = 0; i < size; ++i) {
            sector[i] = static_cast<uint8_t>(i * 37 + (i >> 8) * 11 + 5);
            parity[i] = static_cast<uint8_t>(i * 13 + 200);
            expected[i] = static_cast<uint8_t>(sector[i] ^ parity[i]);
        }
        EXPECT_EQ(far_xor_check(far_from_near(parity.data()), sector.data(), size),
                  sector_check_byte(sector.data(), size))
            << size;
        EXPECT_EQ(parity, expected) << size;
    }
    const uint8_t zeros[512] = {};
    uint8_t parity[512] = {};
    EXPECT_EQ(far_xor_check(far_from_near(parity), zeros, 512), 0x1B);
}

// Sectors checked side by side: each gets its own check byte and goes into
// its own area's slot, the areas wrapping at area_count.
TEST(RecoveryChecks, SectorsAtOnceAreCheckedOneByOne) {
    const struct {
        uint16_t size;
        uint16_t count;
        uint16_t area_count;
        uint16_t area;
    } cases[] = {
        {512, 8, 16, 0},    // two groups of four
        {512, 64, 16, 5},   // two groups of 32
        {20, 61, 7, 2},     // groups of 32 and 16, three of four and one alone
        {4096, 16, 15, 10},  // 16 of the largest, wrapping to area 0
        {12, 16, 5, 3},     // 16 whose last 4 bytes follow the last whole 8
        {4, 32, 8, 0},      // 32 too short for a whole 8
        {1024, 4, 63, 61},  // one group, wrapping to area 0
        {4, 7, 3, 2},      // a group of four and three alone, wrapping twice
        {12, 1, 1, 0},
        {4096, 1, 15, 14},
    };
    for (const auto& c : cases) {
        Bytes sectors(size_t{c.size} * c.count);
        for (size_t i = 0; i < sectors.size(); ++i) sectors[i] = static_cast<uint8_t>(i * 131 + (i >> 7) * 7 + 3);
        Bytes parity(size_t{c.size} * c.area_count);
        for (size_t i = 0; i < parity.size(); ++i) parity[i] = static_cast<uint8_t>(i * 29 + 1);
        Bytes expected_parity = parity;
        std::vector<uint8_t> expected_checks(c.count), checks(c.count, 0);
        for (uint16_t k = 0; k < c.count; ++k) {
            const uint8_t* sector = sectors.data() + size_t{k} * c.size;
            expected_checks[k] = sector_check_byte(sector, c.size);
            const size_t slot = static_cast<size_t>((c.area + k) % c.area_count) * c.size;
            for (uint16_t i = 0; i < c.size; ++i) expected_parity[slot + i] ^= sector[i];
        }
        far_xor_check_sectors(far_from_near(parity.data()), c.size, c.area_count, c.area, sectors.data(), c.count,
                              checks.data());
        EXPECT_EQ(checks, expected_checks) << c.size << " x " << c.count;
        EXPECT_EQ(parity, expected_parity) << c.size << " x " << c.count;
    }
}

TEST(RecoveryChecks, LimitsOfARecord) {
    const struct {
        uint16_t sector_size;
        uint16_t area_count;
        bool usable;
    } cases[] = {
        {4, 1, true},    {512, 16, true},  {4096, 15, true},  {1024, 63, true},  {512, 64, true},
        {0, 16, false},  {2, 16, false},   {6, 16, false},    {4100, 1, false},  {8192, 1, false},
        {512, 0, false}, {512, 65, false}, {4096, 16, false}, {1024, 64, false},
    };
    for (const auto& c : cases) {
        TrailerBlock t{};
        t.sector_size = c.sector_size;
        t.area_count = c.area_count;
        EXPECT_EQ(recovery_record_usable(t), c.usable) << c.sector_size << "," << c.area_count;
        EXPECT_EQ(nax::recovery_limits_error(c.sector_size, c.area_count).empty(), c.usable)
            << c.sector_size << "," << c.area_count;
    }
}

TEST(RecoveryChecks, SettingIsParsed) {
    const struct {
        const char* text;
        bool ok;
        uint16_t sector_size;
        uint16_t area_count;
    } cases[] = {
        {"512,16", true, 512, 16},   {"4,1", true, 4, 1},     {"4096,15", true, 4096, 15}, {"512", false, 0, 0},
        {"512,", false, 0, 0},       {",16", false, 0, 0},    {"-4,1", false, 0, 0},       {"4 ,1", false, 0, 0},
        {"99999999,1", false, 0, 0}, {"510,16", false, 0, 0}, {"512,65", false, 0, 0},
    };
    for (const auto& c : cases) {
        uint16_t size = 0;
        uint16_t areas = 0;
        std::string error;
        EXPECT_EQ(nax::parse_recovery_setting(c.text, size, areas, error), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(size, c.sector_size) << c.text;
            EXPECT_EQ(areas, c.area_count) << c.text;
        } else {
            EXPECT_FALSE(error.empty()) << c.text;
        }
    }
}

// ---- the packer's record ------------------------------------------------------------

Bytes random_bytes(size_t size, uint32_t seed) {
    Bytes out(size);
    for (size_t i = 0; i < size; ++i) {
        seed = seed * 1103515245u + 12345u;
        out[i] = static_cast<uint8_t>(seed >> 16);
    }
    return out;
}

// Files whose compressed stream is about as long as they are, so that the
// protected range spans many sectors.
Sfx files_sfx() { return test::make_sfx({{"A.BIN", random_bytes(1500, 1)}, {"B.BIN", random_bytes(700, 2)}}); }

TEST(RecoveryRecord, LayoutOfTheRecord) {
    Sfx s = test::make_sfx();
    const size_t protected_bytes = s.file.size() - s.archive_start;
    test::add_recovery(s, 8, 3);
    const size_t sectors = (protected_bytes + 7) / 8;
    ASSERT_EQ(s.file.size(), s.archive_start + protected_bytes + sectors + 24 + 16);
    const std::vector<nax::ChainEntry> chain = nax::read_trailer_chain(s.file, s.archive_start);
    ASSERT_EQ(chain.size(), 1u);
    EXPECT_EQ(chain[0].trailer.block_offset, protected_bytes);
    EXPECT_EQ(chain[0].trailer.sector_size, 8);
    EXPECT_EQ(chain[0].trailer.area_count, 3);
    EXPECT_EQ(chain[0].trailer.block_type, nax::kRecoveryRecord);
    // Each check byte is that of its sector, the last one zero-filled.
    for (size_t k = 0; k < sectors; ++k) {
        uint8_t sector[8] = {};
        for (size_t i = 0; i < 8 && k * 8 + i < protected_bytes; ++i) sector[i] = s.file[s.archive_start + k * 8 + i];
        EXPECT_EQ(s.file[chain[0].block_start + k], sector_check_byte(sector, 8)) << "sector " << k;
    }
    // Slot a is the XOR of the sectors of area a.
    for (size_t i = 0; i < 24; ++i) {
        uint8_t x = 0;
        for (size_t k = i / 8; k < sectors; k += 3) {
            const size_t at = k * 8 + i % 8;
            if (at < protected_bytes) x ^= s.file[s.archive_start + at];
        }
        EXPECT_EQ(s.file[chain[0].block_start + sectors + i], x) << "parity byte " << i;
    }
    const nax::RecoveryReport report = nax::verify_recovery_record(s.file, s.archive_start, chain[0]);
    EXPECT_TRUE(report.usable);
    EXPECT_TRUE(report.record_intact);
    EXPECT_TRUE(report.bad_sectors.empty());
}

// The verifier finds exactly the damaged sectors wherever they lie: it
// checks whole sectors in runs of 4,096 in place and the last one, cut
// short by the end of the range, zero-filled.
TEST(RecoveryRecord, VerifyFindsTheDamagedSectors) {
    // A protected range of about 5,000 sectors of 8 bytes, the last one short.
    Sfx clean;
    for (size_t size = 40000;; ++size) {
        clean = test::make_sfx({{"BIG.BIN", random_bytes(size, 3)}});
        if ((clean.file.size() - clean.archive_start) % 8 != 0) break;
    }
    test::add_recovery(clean, 8, 3);
    const nax::ChainEntry entry = nax::read_trailer_chain(clean.file, clean.archive_start).at(0);
    const uint32_t last = nax::verify_recovery_record(clean.file, clean.archive_start, entry).sector_count - 1;
    ASSERT_GT(last, 4097u);
    const struct {
        const char* what;
        std::vector<uint32_t> damaged;
        bool repairable;
    } cases[] = {
        {"none", {}, true},
        {"the first sector", {0}, true},
        {"the last of a run and the first of the next", {4095, 4096}, true},
        {"the short last sector", {last}, true},
        {"two sectors of one area", {5, 8}, false},
    };
    for (const auto& c : cases) {
        Bytes file = clean.file;
        for (const uint32_t k : c.damaged) file[clean.archive_start + size_t{k} * 8] ^= 0x01;
        const nax::RecoveryReport report = nax::verify_recovery_record(file, clean.archive_start, entry);
        EXPECT_TRUE(report.record_intact) << c.what;
        EXPECT_EQ(report.bad_sectors, c.damaged) << c.what;
        EXPECT_EQ(report.repairable, c.repairable) << c.what;
    }
}

// With 4-byte sectors a 256 KB batch of the writer holds 65,536 of them,
// one more than a 16-bit count.
TEST(RecoveryRecord, SmallSectorsOverALongRange) {
    Sfx s = test::make_sfx({{"BIG.BIN", random_bytes(300000, 4)}});
    test::add_recovery(s, 4, 1);
    const nax::ChainEntry entry = nax::read_trailer_chain(s.file, s.archive_start).at(0);
    const nax::RecoveryReport report = nax::verify_recovery_record(s.file, s.archive_start, entry);
    ASSERT_GT(report.sector_count, 65536u);
    EXPECT_TRUE(report.record_intact);
    EXPECT_TRUE(report.bad_sectors.empty()) << report.bad_sectors.size() << " bad sectors";
}

TEST(RecoveryRecord, RefusesLimitsTheStubRejects) {
    Sfx s = test::make_sfx();
    const Bytes before = s.file;
    std::string error;
    EXPECT_FALSE(nax::append_recovery_record(s.file, s.archive_start, 510, 16, error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(s.file, before);
}

// ---- the stub's check ---------------------------------------------------------------

constexpr uint16_t kSector = 64;
constexpr uint16_t kAreas = 4;

struct Damaged {
    Sfx sfx;
    Bytes original;  // the file before any damage
};

// files_sfx with a record of 64-byte sectors in 4 areas unless told
// otherwise, then each listed sector of the protected range damaged by one
// flipped byte.
Damaged damaged(const std::vector<uint32_t>& sectors, uint16_t sector_size = kSector, uint16_t areas = kAreas) {
    Damaged d{files_sfx(), {}};
    const size_t protected_bytes = d.sfx.file.size() - d.sfx.archive_start;
    test::add_recovery(d.sfx, sector_size, areas);
    d.original = d.sfx.file;
    for (uint32_t k : sectors) {
        const size_t at = size_t{k} * sector_size + 17 % sector_size;
        if (at >= protected_bytes) throw std::runtime_error("sector " + std::to_string(k) + " is not protected");
        d.sfx.file[d.sfx.archive_start + at] ^= 0x5A;
    }
    return d;
}

std::string wrong(int area) { return "WRONG SECTOR, AREA: " + std::to_string(area) + "\r\n"; }

const std::string kBad = "Bad sector(s) found!  Overwrite?";
const std::string kDamaged = "WARNING! DRR damaged! Continue/Unpack/Quit ?";
const std::string kTooMany = "TOO MANY WRONG SECTOR IN SAME AREA!\r\n";

bool extracted_whole(const test::TempDir& dir) {
    return test::read_file(dir.file("A.BIN")) == random_bytes(1500, 1) &&
           test::read_file(dir.file("B.BIN")) == random_bytes(700, 2);
}

// The transcript up to the end of the check; what follows is the
// extraction run's.
void expect_check_output(const test::RunResult& r, const std::string& check, const char* what) {
    const std::string expected = test::banner() + check;
    EXPECT_EQ(r.out.substr(0, expected.size()), expected) << what;
}

TEST(RecoveryRun, IntactArchiveIsOk) {
    test::TempDir dir;
    const Damaged d = damaged({});
    const test::RunResult r = test::run_sfx(dir, d.sfx, "");
    expect_check_output(r, "Ok.\r\n\r\nMoving.", "intact");
    EXPECT_NE(r.out.find("OK.\r\n2 of 2 files.\r\n"), std::string::npos);
    EXPECT_TRUE(extracted_whole(dir));
}

TEST(RecoveryRun, OneBadSectorPerAreaIsRepairedWithY) {
    const struct {
        const char* what;
        std::vector<uint32_t> sectors;
        std::string report;
        int stars;
        uint16_t sector_size = kSector;
        uint16_t areas = kAreas;
    } cases[] = {
        {"one sector in area 2", {6}, wrong(2), 1},
        {"one in each of four areas", {4, 5, 14, 7}, wrong(0) + wrong(1) + wrong(3) + wrong(2), 4},
        // 4-byte sectors: over 512 of them, so the check bytes come in a
        // second chunk, which must line up with the sectors behind 512.
        {"sectors behind the first 512 check bytes",
         {3, 511, 512, 530},
         wrong(3) + wrong(63) + wrong(0) + wrong(18),
         4,
         4,
         64},
    };
    for (const auto& c : cases) {
        test::TempDir dir;
        const Damaged d = damaged(c.sectors, c.sector_size, c.areas);
        const test::RunResult r = test::run_sfx(dir, d.sfx, "y");
        expect_check_output(r, c.report + kBad + std::string(static_cast<size_t>(c.stars), '*') + "\r\n\r\nMoving.",
                            c.what);
        EXPECT_EQ(test::read_file(dir.file("GAME.EXE")), d.original) << c.what;
        EXPECT_TRUE(extracted_whole(dir)) << c.what;
        EXPECT_EQ(r.exit_code, 0) << c.what;
    }
}

// nax run decodes the file data while the record is checked, from bytes
// read before any repair: the files must come from the repaired bytes.
TEST(RecoveryRun, FilesComeFromTheRepairedBytes) {
    // Long enough that the check outlasts the start of the decoding, which
    // reads the damaged first sector at once.
    const Bytes data = random_bytes(2 << 20, 5);
    Sfx s = test::make_sfx({{"BIG.BIN", data}});
    test::add_recovery(s);
    const Bytes original = s.file;
    s.file[s.archive_start + sizeof(ArchiveHeader) + 40] ^= 0x5A;
    test::TempDir dir;
    const test::RunResult r = test::run_sfx(dir, s, "y");
    expect_check_output(r, wrong(0) + kBad + "*\r\n\r\nMoving.", "repaired");
    EXPECT_EQ(r.exit_code, 0) << r.out;
    EXPECT_EQ(test::read_file(dir.file("GAME.EXE")), original);
    EXPECT_TRUE(test::read_file(dir.file("BIG.BIN")) == data);
}

TEST(RecoveryRun, TwoBadSectorsInOneAreaAreNotRepaired) {
    test::TempDir dir;
    // Sectors 4 and 8 are both in area 0; sector 5 alone in area 1.
    const Damaged d = damaged({4, 5, 8});
    const test::RunResult r = test::run_sfx(dir, d.sfx, "Y");
    expect_check_output(r, wrong(0) + wrong(1) + wrong(0) + kTooMany + kBad + "*\r\n\r\n", "two in area 0");
    Bytes expected = d.original;  // sector 5 rebuilt, 4 and 8 as damaged
    expected[d.sfx.archive_start + 4 * kSector + 17] ^= 0x5A;
    expected[d.sfx.archive_start + 8 * kSector + 17] ^= 0x5A;
    EXPECT_EQ(test::read_file(dir.file("GAME.EXE")), expected);
}

TEST(RecoveryRun, BadSectorsOnlyInCrowdedAreasWriteNothing) {
    test::TempDir dir;
    const Damaged d = damaged({4, 8});
    const test::RunResult r = test::run_sfx(dir, d.sfx, "y");
    expect_check_output(r, wrong(0) + wrong(0) + kTooMany + kBad + "\r\n\r\n", "two in area 0 only");
    EXPECT_EQ(test::read_file(dir.file("GAME.EXE")), d.sfx.file);
}

TEST(RecoveryRun, ShortLastSectorIsRepairedWithoutTouchingTheRecord) {
    test::TempDir dir;
    Damaged d{files_sfx(), {}};
    const size_t protected_bytes = d.sfx.file.size() - d.sfx.archive_start;
    uint16_t sector = kSector;
    while (protected_bytes % sector == 0) sector = static_cast<uint16_t>(sector + 4);
    test::add_recovery(d.sfx, sector, kAreas);
    d.original = d.sfx.file;
    const size_t last = protected_bytes / sector;
    d.sfx.file[d.sfx.archive_start + protected_bytes - 1] ^= 0xFF;
    const test::RunResult r = test::run_sfx(dir, d.sfx, "y");
    expect_check_output(r, wrong(static_cast<int>(last % kAreas)) + kBad + "*\r\n\r\n", "short last sector");
    EXPECT_EQ(test::read_file(dir.file("GAME.EXE")), d.original);
    EXPECT_TRUE(extracted_whole(dir));
}

TEST(RecoveryRun, KeysAtTheOverwritePrompt) {
    const struct {
        const char* keys;
        std::string after;  // behind the question
        bool extracts;
        bool repaired;
        int exit_code;
    } cases[] = {
        {"\x1b", "", false, false, 4},         // Esc quits at once: the user's stop
        {"q", "\r\nMoving.", true, false, 2},  // Q does not quit here: no repair, extraction follows
        {"n", "\r\nMoving.", true, false, 2},  // the archive stays damaged
        {"", "", false, false, 4},             // end of input reads as Esc
        {"Y", "*\r\n\r\nMoving.", true, true, 0},
    };
    for (const auto& c : cases) {
        test::TempDir dir;
        const Damaged d = damaged({9});
        const test::RunResult r = test::run_sfx(dir, d.sfx, c.keys);
        expect_check_output(r, wrong(1) + kBad + c.after, c.keys);
        if (!c.extracts) {
            EXPECT_EQ(r.out, test::banner() + wrong(1) + kBad) << c.keys;
        }
        EXPECT_EQ(test::file_exists(dir.file("A.BIN")), c.extracts) << c.keys;
        EXPECT_EQ(test::read_file(dir.file("GAME.EXE")), c.repaired ? d.original : d.sfx.file) << c.keys;
        EXPECT_EQ(r.exit_code, c.exit_code) << c.keys;
    }
}

TEST(RecoveryRun, DamagedRecordAsksFirst) {
    const struct {
        const char* keys;
        std::string after;
        bool extracts;
    } cases[] = {
        {"c", "\r\nOk.\r\n\r\nMoving.", true},  // go on with the record as it was read
        {"x", "\r\nOk.\r\n\r\nMoving.", true},  // any other key too
        {"U", "\r\nMoving.", true},             // no report, straight to extraction
        {"u", "\r\nMoving.", true},
        {"Q", "", false},
        {"q", "", false},
        {"\x1b", "", false},
    };
    for (const auto& c : cases) {
        test::TempDir dir;
        Damaged d = damaged({});
        // A flipped parity byte: no sector looks bad, the record's own check fails.
        d.sfx.file[d.sfx.file.size() - 16 - 3] ^= 0x01;
        const test::RunResult r = test::run_sfx(dir, d.sfx, c.keys);
        expect_check_output(r, kDamaged + c.after, c.keys);
        if (!c.extracts) {
            EXPECT_EQ(r.out, test::banner() + kDamaged) << c.keys;
        }
        EXPECT_EQ(test::file_exists(dir.file("A.BIN")), c.extracts) << c.keys;
        // A damaged record is damage, though the files come out whole.
        EXPECT_EQ(r.exit_code, c.extracts ? 2 : 4) << c.keys;
    }
}

// Sectors rebuilt from a record that fails its own check could overwrite
// good ones: the check reports what it found (the wrong sector, the damaged
// record) and neither asks to repair nor writes anything.
TEST(RecoveryRun, DamagedRecordOffersNoRepair) {
    const struct {
        const char* keys;
        std::string after;
    } cases[] = {
        {"cy", "\r\n\r\nMoving."},  // no repair question: the Y is not read
        {"xY", "\r\n\r\nMoving."},
        {"uy", "\r\nMoving."},
    };
    for (const auto& c : cases) {
        test::TempDir dir;
        Damaged d = damaged({6});
        d.sfx.file[d.sfx.file.size() - 16 - 3] ^= 0x01;  // and a parity byte
        const test::RunResult r = test::run_sfx(dir, d.sfx, c.keys);
        // The scan's lines come before the verdict's warning.
        expect_check_output(r, wrong(2) + kDamaged + c.after, c.keys);
        EXPECT_EQ(test::read_file(dir.file("GAME.EXE")), d.sfx.file) << c.keys;
        EXPECT_EQ(r.exit_code, 2) << c.keys;
    }
}

// Records the check cannot or need not scan.
TEST(RecoveryRun, RecordsWithoutAScan) {
    const struct {
        const char* what;
        Sfx sfx;
        std::vector<std::string> options;
        std::string out;
        int exit_code;
    } cases[] = {
        {"sector size outside the limits",
         [] {
             Sfx s = test::make_sfx();
             nax::Trailer t;
             t.block_offset = static_cast<uint32_t>(s.file.size() - s.archive_start);
             t.sector_size = 6;
             t.area_count = 1;
             t.block_type = nax::kRecoveryRecord;
             const Bytes tail = nax::encode_trailer(t);
             s.file.insert(s.file.end(), tail.begin(), tail.end());
             return s;
         }(),
         {},
         "DRR unusable!\r\n" + test::kNoFiles,
         2},
        // archive start + block_offset wraps (32 bits) to file offset 100,
        // in front of the trailer as the walk wants, while the range it
        // names runs 4 GB on, over the record and the end of the file.
        {"protected range that wraps past 4 GiB",
         [] {
             Sfx s = test::make_sfx();
             test::add_recovery(s, 512, 16);
             const uint32_t offset = 0u - s.archive_start + 100;
             for (size_t i = 0; i < 4; ++i) s.file[s.file.size() - 16 + i] = static_cast<uint8_t>(offset >> 8 * i);
             return s;
         }(),
         {},
         "DRR unusable!\r\n" + test::kNoFiles,
         2},
        {"block_offset 0: no sectors, the parity checksum alone",
         [] {
             // The "parity" is then the archive's first 4 bytes, "NAX>".
             Sfx s = test::make_sfx();
             nax::Trailer t;
             t.sector_size = 4;
             t.area_count = 1;
             t.block_type = nax::kRecoveryRecord;
             Bytes magic{'N', 'A', 'X', '>', 0, 0, 0, 0};
             t.check_value = parity_checksum(far_from_near(magic.data()), 4);
             const Bytes tail = nax::encode_trailer(t);
             s.file.insert(s.file.end(), tail.begin(), tail.end());
             return s;
         }(),
         {},
         "Ok.\r\n\r\n" + test::kNoFiles,
         0},
        {"no memory for the parity block",
         [] {
             Sfx s = test::make_sfx();
             test::add_recovery(s, 512, 16);
             return s;
         }(),
         {"--free-paragraphs", "6125"},
         "Not enough mem for DRR-check\r\n" + test::kNoFiles,
         0},
        {"more areas than sectors",
         [] {
             Sfx s = test::make_sfx();
             test::add_recovery(s, 4096, 15);
             return s;
         }(),
         {},
         "Ok.\r\n\r\n" + test::kNoFiles,
         0},
    };
    for (const auto& c : cases) {
        test::TempDir dir;
        const test::RunResult r = test::run_sfx(dir, c.sfx, "", c.options);
        EXPECT_EQ(r.out, test::banner() + c.out) << c.what;
        EXPECT_EQ(r.exit_code, c.exit_code) << c.what;
    }
}

TEST(RecoveryRun, RecordAtTheEndIsCheckedBeforeTheCommentInFrontOfIt) {
    test::TempDir dir;
    Sfx s = test::make_sfx();
    test::add_comment(s, nax::kTextComment, "comment");
    test::add_recovery(s, 16, 2);
    const test::RunResult r = test::run_sfx(dir, s, "x");
    EXPECT_EQ(r.out, test::banner() + "Ok.\r\n\r\ncomment" + test::comment_prompt() + test::kNoFiles);
}

TEST(RecoveryRun, DamagedCommentIsRepairedBeforeItIsShown) {
    test::TempDir dir;
    Sfx s = test::make_sfx();
    test::add_comment(s, nax::kTextComment, "a comment long enough to span a few sectors of sixteen bytes");
    test::add_recovery(s, 16, 4);
    const Bytes original = s.file;
    s.file[s.file.size() - 16 - 64 - 10] ^= 0x80;  // inside the comment's body
    const test::RunResult r = test::run_sfx(dir, s, "yx");
    const size_t at = r.out.find(kBad + "*\r\n\r\na comment long enough");
    EXPECT_NE(at, std::string::npos) << r.out;
    EXPECT_EQ(test::read_file(dir.file("GAME.EXE")), original);
}

// Sets the immutable flag on a file for its lifetime, which keeps even root
// from opening it for writing; `set` is false where the file system or the
// process cannot set it.
struct Immutable {
    std::string path;
    bool set = false;

    explicit Immutable(const std::string& file) : path(file) { set = change(true); }
    ~Immutable() {
        if (set) change(false);
    }
    bool change(bool on) const {
        const int fd = open(path.c_str(), O_RDONLY);
        if (fd < 0) return false;
        int flags = 0;
        bool ok = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
        ok = ok && ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        close(fd);
        return ok;
    }
};

// The user asked for the repair, but the file cannot be opened for writing:
// nothing is written, and the line says so before extraction goes on.
TEST(RecoveryRun, OwnFileThatCannotBeOpenedForWritingIsReported) {
    test::TempDir dir;
    const Damaged d = damaged({6});
    test::write_file(dir.file("GAME.EXE"), d.sfx.file);
    const Immutable guard(dir.file("GAME.EXE"));
    if (!guard.set) GTEST_SKIP() << "the immutable flag cannot be set here";
    const test::RunResult r = test::run_nax({"run", "GAME.EXE"}, dir.path(), "y");
    expect_check_output(r, wrong(2) + kBad + "WRITE ERROR!\r\nMoving.", "read-only own file");
    EXPECT_EQ(r.exit_code, 2);  // still damaged
    EXPECT_EQ(test::read_file(dir.file("GAME.EXE")), d.sfx.file);
}

}  // namespace

// A sector that cannot be written back is reported, not starred.  The file
// size limit makes writes past 1024 bytes fail (EFBIG) while those below
// it go through.
TEST(RecoveryRun, FailedRepairWriteIsReported) {
    test::TempDir dir;
    const Damaged d = damaged({1, 10});  // at 664 (area 1) and 1240 (area 2)
    test::write_file(dir.file("GAME.EXE"), d.sfx.file);
    test::write_file(dir.file("keys"), std::string("y"));
    const std::string command = "cd '" + dir.path() + "' && bash -c \"trap '' XFSZ; ulimit -f 1; exec '" +
                                std::string(NAX_BINARY) + "' run GAME.EXE\" <keys >out 2>/dev/null";
    // The extraction behind the check meets the same limit: a failed write.
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 3);
    test::RunResult r;
    r.out = test::read_text(dir.file("out"));
    expect_check_output(r, wrong(1) + wrong(2) + kBad + "*WRITE ERROR!\r\n\r\n", "second write fails");
    Bytes expected = d.sfx.file;  // sector 1 rebuilt, sector 10 as damaged
    expected[d.sfx.archive_start + 1 * kSector + 17] ^= 0x5A;
    EXPECT_EQ(test::read_file(dir.file("GAME.EXE")), expected);
}
