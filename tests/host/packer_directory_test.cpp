// Directory records from a list of items: path-pool offsets, the prefix
// passed on across directory records, the stub's limits, DOS times, and
// the choice of shared prefixes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "extract/directory_walker.h"
#include "extract_test_support.h"
#include "packer/pack_tree.h"

namespace {

using nax::DirEntry;
using nax::PackError;
using nax::PackItem;

// A folder item for the tests. The parent is the index of another item in the same list, and -1
// puts the folder at the top level.
PackItem folder(const std::string& name, int parent = -1) {
    PackItem item;
    item.source_path = name;
    item.dos_name = name;
    item.parent = parent;
    item.directory = true;
    return item;
}

// A file item for the tests. The size is the whole file, shared bytes included, and is 64 bits
// wide so that a file of 4 GiB can be given at all. The shared prefix counts the leading bytes
// taken over from the file before it in the list.
PackItem file(const std::string& name, int parent = -1, uint64_t size = 0, uint32_t shared_prefix = 0) {
    PackItem item;
    item.source_path = name;
    item.dos_name = name;
    item.parent = parent;
    item.size = size;
    item.shared_prefix = shared_prefix;
    return item;
}

// The tree used by several tests, in record order:
//   GAMES\  A.TXT  DATA\  DATA\SAVES\  DATA\SAVES\S1.DAT   DOCS\  R.TXT
std::vector<PackItem> nested_tree() {
    // Parents are given by position in this list, so an item inserted here shifts the indices
    // behind it as well as the expected tables of the tests that use the tree.
    return {
        folder("GAMES"),              // 0: pool 0, "GAMES" + NUL
        file("A.TXT", 0, 1000),       // 1
        folder("DATA", 0),            // 2: pool 6, "GAMES\DATA" + NUL
        folder("SAVES", 2),           // 3: pool 17, "GAMES\DATA\SAVES" + NUL
        file("S1.DAT", 3, 900, 600),  // 4
        folder("DOCS"),               // 5: pool 34
        file("R.TXT", 5, 700, 650),   // 6
        folder("EMPTY"),              // 7: pool 39
    };
}

TEST(PackerDirectory, ParentOffsetsFollowThePathPool) {
    const std::vector<DirEntry> records = nax::build_directory(nested_tree());
    // A record names its folder by where that folder's path starts in the pool, 0xFFFF standing
    // for the top level. Offset 0 is a real folder, GAMES. Files add nothing to the pool: DATA
    // follows GAMES directly at 6 although A.TXT stands between them.
    const uint16_t parents[] = {0xFFFF, 0, 0, 6, 17, 0xFFFF, 34, 0xFFFF};
    // The DOS attribute bits: 0x10 marks a directory, 0x20 (archive) a file.
    const uint8_t attributes[] = {0x10, 0x20, 0x10, 0x10, 0x20, 0x10, 0x20, 0x10};
    ASSERT_EQ(records.size(), 8u);
    for (size_t i = 0; i < records.size(); ++i) {
        EXPECT_EQ(records[i].parent_offset, parents[i]) << "record " << i;
        EXPECT_EQ(records[i].attributes, attributes[i]) << "record " << i;
    }
    EXPECT_EQ(nax::dos_path(nested_tree(), 4), "GAMES\\DATA\\SAVES\\S1.DAT");
}

TEST(PackerDirectory, DirectoryRecordsPassTheNextFilesPrefixOn) {
    // GAMES carries 0 as well, because the file after it, A.TXT, shares nothing.
    const std::vector<DirEntry> records = nax::build_directory(nested_tree());
    // DATA and SAVES stand between A.TXT and S1.DAT, DOCS between S1.DAT and
    // R.TXT; EMPTY follows the last file.
    const uint32_t prefixes[] = {0, 0, 600, 600, 600, 650, 650, 0};
    for (size_t i = 0; i < records.size(); ++i) EXPECT_EQ(records[i].shared_prefix, prefixes[i]) << "record " << i;
    // Sizes stay whole: S1.DAT has 900 here, not the 300 left after its shared 600. Folders have
    // 0.
    for (size_t i = 0; i < records.size(); ++i)
        EXPECT_EQ(records[i].size, i == 1 ? 1000u : i == 4 ? 900u : i == 6 ? 700u : 0u);
}

// What the stub's walker makes of the records: every file's path, its place
// in the stream and what it copies from and captures into the prefix store.
TEST(PackerDirectory, TheStubsWalkerReadsThePackersRecords) {
    test::InRunDirectory run;
    test::open_directory_file(nax::encode_directory(nax::build_directory(nested_tree())));
    // No packed file's header is read in this test, so the version is set by hand, before the pass
    // begins.
    g_run.header.version = nax::kPrefixVersion;
    begin_pass();
    ASSERT_TRUE(read_directory_chunk(0, kDirectoryChunkBytes));
    struct Expected {
        const char* path;
        // The stream holds a file without its prefix, so the length is size less prefix: 900 - 600
        // = 300 for S1.DAT, 700 - 650 = 50 for R.TXT. The starts add up the lengths before them:
        // 0, 1000, 1300. What remains to capture is the next file's prefix less what the store
        // already has: R.TXT wants 650, S1.DAT begins with 600 of them, so 50 are left.
        uint32_t stream_start, stream_length, prefix_length, capture_remaining;
    };
    const Expected expected[] = {
        {"GAMES\\A.TXT", 0, 1000, 0, 600},                   // keeps 600 bytes for S1.DAT
        {"GAMES\\DATA\\SAVES\\S1.DAT", 1000, 300, 600, 50},  // has 600, keeps 650 for R.TXT
        {"DOCS\\R.TXT", 1300, 50, 650, 0},
    };
    size_t n = 0;
    for (bool found = first_record(); found; found = next_record(), ++n) {
        // Stops before the table is read past its end; the count after the loop catches a walk
        // that finds too few files. The five folder records are no stops of their own.
        ASSERT_LT(n, 3u);
        EXPECT_STREQ(g_current_file.path, expected[n].path);
        EXPECT_EQ(g_current_file.output_state, OutputState::pending);
        EXPECT_EQ(g_current_file.stream_start, expected[n].stream_start) << expected[n].path;
        EXPECT_EQ(g_current_file.stream_length, expected[n].stream_length) << expected[n].path;
        EXPECT_EQ(g_current_file.prefix_length, expected[n].prefix_length) << expected[n].path;
        EXPECT_EQ(g_current_file.capture_remaining, expected[n].capture_remaining) << expected[n].path;
    }
    EXPECT_EQ(n, 3u);
    close_file(g_directory_file);
    // The walk itself makes the folders, EMPTY behind the last file included. The files were only
    // pending, so none of them is on the disk.
    EXPECT_EQ(test::list_tree(run.path()), (std::vector<std::string>{"$DIR$KI$.TM~", "DOCS/", "EMPTY/", "GAMES/",
                                                                     "GAMES/DATA/", "GAMES/DATA/SAVES/"}));
}

// The bytes of the numeric fields other than the attributes run from 01 to 0E in output order, so
// a swapped byte or a misplaced field shows up in the comparison.
TEST(PackerDirectory, EncodesRecordsFieldByField) {
    DirEntry e;
    e.shared_prefix = 0x04030201;
    e.parent_offset = 0x0605;
    e.name = "NAME.EXT";
    e.attributes = 0x20;
    e.file_time = 0x0807;
    e.file_date = 0x0A09;
    e.size = 0x0E0D0C0B;
    const nax::Bytes expected = {
        0x01, 0x02, 0x03, 0x04,                                     // shared_prefix
        0x05, 0x06,                                                 // parent_offset
        'N',  'A',  'M',  'E',  '.', 'E', 'X', 'T', 0, 0, 0, 0, 0,  // name, NUL-padded to 13
        0x20,                                                       // attributes
        0x07, 0x08,                                                 // file_time
        0x09, 0x0A,                                                 // file_date
        0x0B, 0x0C, 0x0D, 0x0E,                                     // size
    };
    EXPECT_EQ(nax::encode_directory({e}), expected);
    // A name of 12 characters leaves its NUL; a longer one is cut to keep it.
    e.name = "ABCDEFGH.IJKLM";
    const nax::Bytes cut = nax::encode_directory({e});
    ASSERT_EQ(cut.size(), 28u);
    // The name fills bytes 6 to 18. Reading it as a C string needs the NUL at byte 18; without it
    // the attribute byte 0x20 would follow as a space and the comparison would fail.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&cut[6])), "ABCDEFGH.IJK");
    EXPECT_TRUE(nax::encode_directory({}).empty());
}

struct LimitCase {
    const char* what;
    std::vector<PackItem> items;
    bool refused;
};

// The same name throughout: build_directory does not refuse duplicates, so only the count matters.
std::vector<PackItem> files(size_t count) { return std::vector<PackItem>(count, file("F")); }

// Seven characters and a NUL make 8 bytes of pool a folder, and equal paths are counted again each
// time: 1024 * 8 = 8192.
std::vector<PackItem> top_folders(size_t count) { return std::vector<PackItem>(count, folder("DDDDDDD")); }

// A file under `depth` nested folders of 8 characters: 9 path characters
// each, then the file's own name.
std::vector<PackItem> deep_file(size_t depth, const std::string& name) {
    std::vector<PackItem> items;
    // The first folder gets parent -1, the top level, and the others the folder just before them.
    for (size_t i = 0; i < depth; ++i) items.push_back(folder("AAAAAAAA", static_cast<int>(i) - 1));
    items.push_back(file(name, static_cast<int>(depth) - 1));
    return items;
}

TEST(PackerDirectory, LimitsOfTheStub) {
    // Most limits come as a pair, the last value that passes and the first that is refused. For
    // the paths, 21 folders take 21 * 9 = 189 characters, so a name of 6 gives 195 and one of 7
    // gives 196. Two files of 2 GiB make a stream of exactly 4 GiB, and a single shared byte
    // brings it back under the limit.
    const LimitCase cases[] = {
        {"65535 files", files(65535), false},
        {"65536 files", files(65536), true},
        {"a file of 4 GiB - 1", {file("F", -1, 0xFFFFFFFFull)}, false},
        {"a file of 4 GiB", {file("F", -1, 0x100000000ull)}, true},
        {"a path of 195 characters", deep_file(21, "ABCDEF"), false},
        {"a path of 196 characters", deep_file(21, "ABCDEFG"), true},
        {"folder paths of 8192 bytes", top_folders(1024), false},
        {"folder paths of 8193 bytes",
         [] {
             // 1023 * 8 = 8184 bytes, and the longer last name adds 9: 8193.
             auto items = top_folders(1023);
             items.push_back(folder("DDDDDDDD"));
             return items;
         }(),
         true},
        {"data stream of 4 GiB - 1", {file("A", -1, 0x80000000ull), file("B", -1, 0x80000000ull, 1)}, false},
        {"data stream of 4 GiB", {file("A", -1, 0x80000000ull), file("B", -1, 0x80000000ull)}, true},
        {"a prefix longer than the file before", {file("A", -1, 10), file("B", -1, 20, 11)}, true},
        {"a prefix on the first file", {file("A", -1, 10, 1)}, true},
        {"a name that is no DOS name", {file("long name")}, true},
        {"an item before its folder", {file("A", 1), folder("D")}, true},
        {"a file as a folder", {file("A"), file("B", 0)}, true},
    };
    for (const LimitCase& c : cases) {
        if (c.refused)
            EXPECT_THROW(nax::build_directory(c.items), PackError) << c.what;
        else
            EXPECT_NO_THROW(nax::build_directory(c.items)) << c.what;
    }
}

TEST(PackerDirectory, RefusalsNameWhatIsWrong) {
    try {
        nax::build_directory(deep_file(21, "ABCDEFG"));
        FAIL() << "not refused";
    } catch (const PackError& e) {
        EXPECT_NE(std::string(e.what()).find("196 characters"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("at most 195"), std::string::npos) << e.what();
    }
}

// The weekday stays 0 and nothing is normalised: a second of 60 reaches the conversion as it is,
// and asctime prints Sunday in the failure messages whatever the date.
std::tm local(int year, int month, int day, int hour, int minute, int second) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    return t;
}

TEST(PackerDirectory, DosTimesInTwoSecondSteps) {
    struct TimeCase {
        std::tm when;
        uint16_t time, date;
    };
    // Time is hour, minute and half the seconds in 5, 6 and 5 bits; date is years since 1980,
    // month and day in 7, 4 and 5. So 13:45:31 ends in 31 / 2 = 15, 2024 gives 44, and 0x0021 is 1
    // January 1980. Second 60 would halve to 30, which is no valid DOS value, and is held at 29.
    // Year 2107 gives 127, the most 7 bits hold; times outside the range go to its nearest end.
    const TimeCase cases[] = {
        {local(1980, 1, 1, 0, 0, 0), 0x0000, 0x0021},
        {local(1980, 1, 1, 0, 0, 1), 0x0000, 0x0021},  // odd seconds round down
        {local(2024, 6, 15, 13, 45, 31), (13 << 11) | (45 << 5) | 15, (44 << 9) | (6 << 5) | 15},
        {local(1999, 12, 31, 23, 59, 60), (23 << 11) | (59 << 5) | 29, (19 << 9) | (12 << 5) | 31},  // leap second
        {local(2107, 12, 31, 23, 59, 59), (23 << 11) | (59 << 5) | 29, (127 << 9) | (12 << 5) | 31},
        {local(1979, 12, 31, 23, 59, 58), 0x0000, 0x0021},                                       // before DOS's range
        {local(2108, 1, 1, 0, 0, 0), (23 << 11) | (59 << 5) | 29, (127 << 9) | (12 << 5) | 31},  // after it
    };
    for (const TimeCase& c : cases) {
        // Starting from 1, a value none of the cases expects, shows that both results are written
        // even where the time is 0.
        uint16_t time = 1, date = 1;
        nax::dos_time_date(c.when, time, date);
        EXPECT_EQ(time, c.time) << std::asctime(&c.when);
        EXPECT_EQ(date, c.date) << std::asctime(&c.when);
    }
}

TEST(PackerDirectory, CommonPrefixesAndTheThreshold) {
    const std::string cases[][3] = {
        {"abc", "abd", "2"}, {"", "abc", "0"}, {"abc", "abc", "3"}, {"ab", "abcdef", "2"}, {"x", "y", "0"},
    };
    for (const auto& c : cases) {
        const auto* a = reinterpret_cast<const uint8_t*>(c[0].data());
        const auto* b = reinterpret_cast<const uint8_t*>(c[1].data());
        // The lengths alone bound the comparison: it ends with the shorter input, and equal inputs
        // share their full length.
        EXPECT_EQ(nax::common_prefix(a, c[0].size(), b, c[1].size()), std::stoul(c[2])) << c[0] << " " << c[1];
    }
    EXPECT_EQ(nax::chosen_shared_prefix(0), 0u);
    EXPECT_EQ(nax::chosen_shared_prefix(nax::kMinSharedPrefix - 1), 0u);
    // The threshold itself already counts, and a prefix that reaches it is kept whole rather than
    // reduced by it.
    EXPECT_EQ(nax::chosen_shared_prefix(nax::kMinSharedPrefix), nax::kMinSharedPrefix);
    EXPECT_EQ(nax::chosen_shared_prefix(100000), 100000u);
}

}  // namespace
