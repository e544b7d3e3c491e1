// The directory walker over directory files written by the tests.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "extract/directory_walker.h"
#include "extract_test_support.h"

namespace {

using nax::DirEntry;
using test::dir_entry;
using test::file_entry;

// What the walker handed on for one file record.
struct Walked {
    std::string path;
    bool skipped;
    // Offset of the file's own bytes in the unpacked stream: the lengths of the files before it
    // plus the sizes of the directory records before it. Skipped files count too, because their
    // bytes still lie in the stream.
    uint32_t stream_start;
    // Record size minus shared prefix, so only the bytes the stream really holds for this file.
    // The subtraction is unsigned and can wrap.
    uint32_t stream_length;
    uint32_t prefix_length;
    // How many bytes beyond its own prefix this file must still add for the next record: next
    // prefix minus own prefix, or 0 when the next one is not larger.
    uint32_t capture_remaining;

    bool operator==(const Walked& o) const {
        return path == o.path && skipped == o.skipped && stream_start == o.stream_start &&
               stream_length == o.stream_length && prefix_length == o.prefix_length &&
               capture_remaining == o.capture_remaining;
    }
};

// Lets GoogleTest print readable fields instead of raw bytes when a comparison of walked files
// fails.
std::ostream& operator<<(std::ostream& os, const Walked& w) {
    return os << '{' << w.path << (w.skipped ? " skipped" : "") << " start " << w.stream_start << " length "
              << w.stream_length << " prefix " << w.prefix_length << " capture " << w.capture_remaining << '}';
}

// One pass over `directory` as the run makes it.
std::vector<Walked> walk(const test::Bytes& directory, uint8_t version = 0x13) {
    test::open_directory_file(directory);
    // The version decides whether shared_prefix fields count, so it has to be in the global header
    // before the first record is read.
    g_run.header.version = version;
    begin_pass();
    std::vector<Walked> walked;
    // A failed first read and a directory without a complete record both end in an empty result,
    // which is what the tests with too little data look for.
    if (read_directory_chunk(0, kDirectoryChunkBytes)) {
        // Directory records never surface here: first_record and next_record deal with them on the
        // way and stop only at a file or at the end.
        for (bool found = first_record(); found; found = next_record()) {
            const CurrentFile& f = g_current_file;
            // Capturing starts right behind the prefix the file was given, since those bytes are
            // already held from the file before.
            EXPECT_EQ(f.capture_offset, f.prefix_length);
            // The counter already includes the current file, and includes skipped files but not
            // directories.
            EXPECT_EQ(g_files_walked, walked.size() + 1);
            walked.push_back({f.path, f.output_state == OutputState::skipped, f.stream_start, f.stream_length,
                              f.prefix_length, f.capture_remaining});
        }
    }
    // Closing leaves the temporary directory file on disk, so the folder listings below expect
    // $DIR$KI$.TM~ among their entries.
    close_file(g_directory_file);
    return walked;
}

std::vector<Walked> walk(const std::vector<DirEntry>& entries, uint8_t version = 0x13) {
    return walk(nax::encode_directory(entries), version);
}

TEST(DirectoryWalker, SingleFileHasNoNextPrefix) {
    test::InRunDirectory run;
    const auto walked = walk({file_entry("A.TXT", 10)});
    EXPECT_EQ(walked, (std::vector<Walked>{{"A.TXT", false, 0, 10, 0, 0}}));
    // The walk has ended by now, yet the global still describes the last file: the search that
    // found nothing more did not change its output state.
    EXPECT_EQ(g_current_file.output_state, OutputState::pending);
}

TEST(DirectoryWalker, BuildsNestedPathsAndCreatesEveryDirectory) {
    test::InRunDirectory run;
    // Pool: "GAMES" at 0, "GAMES\DOOM" at 6, "EMPTY" at 17.
    const auto walked = walk({
        dir_entry("GAMES"),
        file_entry("README", 5),
        dir_entry("DOOM", 0),
        file_entry("DOOM.EXE", 7, 0, 6),
        dir_entry("EMPTY"),
        file_entry("TOP.TXT", 3),
    });
    // Starts run on over the files alone, 0, 0 + 5 and 5 + 7, because the three directory records
    // here have size 0. The parent offset 6 picks the second pool path, which gives the two-level
    // path of DOOM.EXE.
    EXPECT_EQ(walked, (std::vector<Walked>{{"README", false, 0, 5, 0, 0},
                                           {"GAMES\\DOOM\\DOOM.EXE", false, 5, 7, 0, 0},
                                           {"TOP.TXT", false, 12, 3, 0, 0}}));
    // EMPTY is there although no file lies in it: folders come from the directory records
    // themselves, not from the files below them.
    EXPECT_EQ(test::list_tree(run.path()),
              (std::vector<std::string>{"$DIR$KI$.TM~", "EMPTY/", "GAMES/", "GAMES/DOOM/"}));
}

TEST(DirectoryWalker, DirectoryRecordsOnlyGiveNoFileButCreateTheDirectories) {
    test::InRunDirectory run;
    EXPECT_TRUE(walk({dir_entry("A"), dir_entry("B", 0), dir_entry("C")}).empty());
    EXPECT_EQ(test::list_tree(run.path()), (std::vector<std::string>{"$DIR$KI$.TM~", "A/", "A/B/", "C/"}));
}

TEST(DirectoryWalker, SharedPrefixesAndNextPrefixes) {
    test::InRunDirectory run;
    const std::vector<DirEntry> entries = {
        file_entry("A", 100, 0),       file_entry("B", 100, 40),  // next prefix 60: captures 20 more than it got
        file_entry("C", 90, 60),                                  // next prefix 30: captures nothing
        file_entry("D", 50, 30),                                  // followed by a directory record whose field counts
        dir_entry("X", 0xFFFF, 45, 0), file_entry("E", 20, 0),    // last record: next prefix 0
    };
    // D's capture comes from the directory record behind it: 45 - 30 = 15. That record has size 0,
    // so E starts at 190 + 20 = 210; its prefix of 45 is not subtracted from the offset.
    EXPECT_EQ(walk(entries, 0x13), (std::vector<Walked>{{"A", false, 0, 100, 0, 40},
                                                        {"B", false, 100, 60, 40, 20},
                                                        {"C", false, 160, 30, 60, 0},
                                                        {"D", false, 190, 20, 30, 15},
                                                        {"E", false, 210, 20, 0, 0}}));
    // Below 0x13 every shared_prefix field counts as 0.
    EXPECT_EQ(walk(entries, 0x12), (std::vector<Walked>{{"A", false, 0, 100, 0, 0},
                                                        {"B", false, 100, 100, 0, 0},
                                                        {"C", false, 200, 90, 0, 0},
                                                        {"D", false, 290, 50, 0, 0},
                                                        {"E", false, 340, 20, 0, 0}}));
}

TEST(DirectoryWalker, DirectoryRecordSizeAdvancesTheStreamOffset) {
    test::InRunDirectory run;
    // The directory record claims 6 bytes, so B starts at 4 + 6 = 10 rather than at 4.
    EXPECT_EQ(walk({file_entry("A", 4), dir_entry("D", 0xFFFF, 0, 6), file_entry("B", 1)}),
              (std::vector<Walked>{{"A", false, 0, 4, 0, 0}, {"B", false, 10, 1, 0, 0}}));
}

TEST(DirectoryWalker, DamagedPrefixLargerThanSizeWrapsTheLength) {
    test::InRunDirectory run;
    EXPECT_EQ(walk({file_entry("A", 4), file_entry("B", 2, 3)}),
              (std::vector<Walked>{{"A", false, 0, 4, 0, 3}, {"B", false, 4, 0xFFFFFFFFu, 3, 0}}));
}

// Record counts around the refill points: 256 in the first read, 254 in
// each refill behind the moved record.
TEST(DirectoryWalker, WalksEveryRecordOnceAcrossRefills) {
    // The counts sit on both sides of the refill points: 256 fills the first read, 510 = 256 + 254
    // the first refill and 764 = 256 + 2 * 254 the second. One record more forces another read;
    // 1000 needs a third refill.
    for (const size_t count : {255u, 256u, 257u, 510u, 511u, 764u, 1000u}) {
        // A fresh folder for each count, as the tree size checked at the end must not include
        // folders of an earlier round.
        test::InRunDirectory run;
        std::vector<DirEntry> entries;
        for (size_t i = 0; i < count; ++i) {
            // Every fifth record a directory, so that next prefixes also
            // come from directory records across the refills.
            if (i % 5 == 4)
                entries.push_back(dir_entry("D" + std::to_string(i), 0xFFFF, static_cast<uint32_t>(i % 7), 0));
            else
                entries.push_back(
                    file_entry("F" + std::to_string(i), static_cast<uint32_t>(i + 10), static_cast<uint32_t>(i % 7)));
        }
        std::vector<Walked> expected;
        uint32_t offset = 0;
        for (size_t i = 0; i < count; ++i) {
            const DirEntry& e = entries[i];
            // Directories give no expected file and, with size 0, no offset. Their prefix was
            // still used one step earlier, as the next prefix of the file before them.
            if (e.attributes == 0x10) continue;
            const uint32_t next = i + 1 < count ? entries[i + 1].shared_prefix : 0;
            // Cannot wrap here: sizes are at least 10 and prefixes at most 6.
            const uint32_t length = e.size - e.shared_prefix;
            expected.push_back(
                {e.name, false, offset, length, e.shared_prefix, next >= e.shared_prefix ? next - e.shared_prefix : 0});
            offset += length;
        }
        const auto walked = walk(entries);
        // Stops the test on a wrong count, since the loop below indexes both vectors by the same
        // number.
        ASSERT_EQ(walked.size(), expected.size()) << count;
        for (size_t i = 0; i < walked.size(); ++i) ASSERT_EQ(walked[i], expected[i]) << count << " records, file " << i;
        EXPECT_EQ(g_files_walked, expected.size());
        // One entry for the directory file plus one folder for each i with i % 5 == 4; 257 records
        // give 1 + 51.
        EXPECT_EQ(test::list_tree(run.path()).size(), 1 + count / 5) << count;
    }
}

TEST(DirectoryWalker, TrailingFragmentIsIgnored) {
    test::InRunDirectory run;
    test::Bytes directory = nax::encode_directory({file_entry("A", 4), file_entry("B", 5)});
    // A fragment whose first bytes would read as a next prefix of 7.
    directory.insert(directory.end(), {7, 0, 0, 0, 0xFF, 0xFF, 'C', 0, 0, 0});
    // B's capture stays 0. Had the 10 bytes been taken for a record, it would be 7.
    EXPECT_EQ(walk(directory), (std::vector<Walked>{{"A", false, 0, 4, 0, 0}, {"B", false, 4, 5, 0, 0}}));
    // One byte short of a 28-byte record, so there is not even a first record.
    EXPECT_TRUE(walk(test::Bytes(27, 'x')).empty());
    EXPECT_TRUE(walk(test::Bytes{}).empty());
}

TEST(DirectoryWalker, TrailingFragmentAfterARefillIsIgnored) {
    test::InRunDirectory run;
    std::vector<DirEntry> entries;
    // More than the 256 records of the first read, so that the fragment arrives with a refill.
    for (int i = 0; i < 300; ++i) entries.push_back(file_entry("F" + std::to_string(i), 1));
    test::Bytes directory = nax::encode_directory(entries);
    directory.insert(directory.end(), 20, 0x41);
    const auto walked = walk(directory);
    ASSERT_EQ(walked.size(), 300u);
    // Had the fragment been taken for a record, its 0x41 bytes would show up as a huge capture for
    // F299.
    EXPECT_EQ(walked.back(), (Walked{"F299", false, 299, 1, 0, 0}));
}

TEST(DirectoryWalker, RefusedPathsAreSkippedAndCreateNothing) {
    const struct {
        const char* what;
        std::vector<DirEntry> entries;
        std::vector<Walked> walked;
        // Folders expected besides the directory file, which the loop adds.
        std::vector<std::string> tree;
    } cases[] = {
        {"file named ..",
         {file_entry("..", 3), file_entry("OK", 1)},
         {{"..", true, 0, 3, 0, 0}, {"OK", false, 3, 1, 0, 0}},
         {}},
        {"file with a slash",
         {file_entry("../X", 3), file_entry("OK", 1)},
         {{"../X", true, 0, 3, 0, 0}, {"OK", false, 3, 1, 0, 0}},
         {}},
        {"file with a colon", {file_entry("C:X", 3)}, {{"C:X", true, 0, 3, 0, 0}}, {}},
        {"file with a leading backslash", {file_entry("\\X", 3)}, {{"\\X", true, 0, 3, 0, 0}}, {}},
        {"empty file name", {file_entry("", 3)}, {{"", true, 0, 3, 0, 0}}, {}},
        {"file under a directory named ..",
         {dir_entry(".."), file_entry("X", 2, 0, 0), file_entry("OK", 1)},
         {{"..\\X", true, 0, 2, 0, 0}, {"OK", false, 2, 1, 0, 0}},
         {}},
        // The refused path keeps its pool place: "A:B" at 0, "GOOD" at 4.
        {"directory with a colon, then a good one",
         {dir_entry("A:B"), dir_entry("GOOD"), file_entry("X", 2, 0, 0), file_entry("Y", 2, 0, 4)},
         {{"A:B\\X", true, 0, 2, 0, 0}, {"GOOD\\Y", false, 2, 2, 0, 0}},
         {"GOOD/"}},
        {"directory name with a trailing backslash",
         {dir_entry("A\\"), file_entry("X", 2, 0, 0)},
         {{"A\\\\X", true, 0, 2, 0, 0}},
         {}},
        // DOS climbs two folders for "...", one for ". ." and ".. ".
        {"dots and blanks alone, then a dot name",
         {dir_entry("..."), file_entry("X", 1, 0, 0), dir_entry(". ."), dir_entry(".. "), dir_entry(" "),
          file_entry(".X", 1)},
         {{"...\\X", true, 0, 1, 0, 0}, {".X", false, 1, 1, 0, 0}},
         {}},
    };
    for (const auto& c : cases) {
        test::InRunDirectory run;
        EXPECT_EQ(walk(c.entries), c.walked) << c.what;
        std::vector<std::string> tree = c.tree;
        // '$' sorts before letters, so the directory file belongs at the front of the sorted
        // listing.
        tree.insert(tree.begin(), "$DIR$KI$.TM~");
        EXPECT_EQ(test::list_tree(run.path()), tree) << c.what;
    }
}

// A record whose 13-byte name field holds no NUL.
test::Bytes with_unterminated_name(test::Bytes directory, size_t record) {
    // The name begins at byte 6, behind the 4-byte shared prefix and the 2-byte parent offset. All
    // 13 bytes are filled, leaving no room for the NUL. `record` must be an existing record, as
    // nothing checks the index.
    std::memset(&directory[record * kRecordBytes + 6], 'N', 13);
    return directory;
}

// Refused files keep their place in the stream, so the file behind them still starts at the right
// offset. In the second walk "ABC" takes bytes 0 to 3 of the pool: parent 1 points into the path
// and 4 just behind its NUL, while 0 is a real path start and works.
TEST(DirectoryWalker, LimitsEndInRefusalNeverAnOverrun) {
    test::InRunDirectory run;
    // A file name of 13 characters: skipped with an empty path.
    EXPECT_EQ(walk(with_unterminated_name(nax::encode_directory({file_entry("X", 2), file_entry("OK", 1)}), 0)),
              (std::vector<Walked>{{"", true, 0, 2, 0, 0}, {"OK", false, 2, 1, 0, 0}}));

    // parent_offset inside a stored path, or behind the pool's end.
    EXPECT_EQ(walk({dir_entry("ABC"), file_entry("X", 1, 0, 1), file_entry("Y", 1, 0, 4), file_entry("Z", 1, 0, 0)}),
              (std::vector<Walked>{{"", true, 0, 1, 0, 0}, {"", true, 1, 1, 0, 0}, {"ABC\\Z", false, 2, 1, 0, 0}}));
}

// Later parent offsets count the bytes of the path that could not be stored: 2 + 13 + 1 = 16. If B
// were put at 2 instead, Y would land in a folder it does not belong to. Refusing every later
// directory avoids that, while files under "A" or at the top level still come out.
TEST(DirectoryWalker, DirectoryThatCannotBeBuiltRefusesEveryLaterDirectory) {
    test::InRunDirectory run;
    // "A" at 0; the bad record would have stood at 2, "B" then at 16.
    const test::Bytes directory = with_unterminated_name(
        nax::encode_directory({dir_entry("A"), dir_entry("BAD"), dir_entry("B"), file_entry("X", 1, 0, 0),
                               file_entry("Y", 1, 0, 2), file_entry("Z", 1, 0, 16), file_entry("T", 1)}),
        1);
    EXPECT_EQ(
        walk(directory),
        (std::vector<Walked>{
            {"A\\X", false, 0, 1, 0, 0}, {"", true, 1, 1, 0, 0}, {"", true, 2, 1, 0, 0}, {"T", false, 3, 1, 0, 0}}));
    EXPECT_EQ(test::list_tree(run.path()), (std::vector<std::string>{"$DIR$KI$.TM~", "A/"}));
}

// Directory records nested one in the other, with names of the given
// lengths; `deepest` gets the pool offset of the innermost path and
// `pool_used` the bytes of the pool they take.
std::vector<DirEntry> nested(const std::vector<size_t>& name_lengths, uint16_t* deepest, uint32_t* pool_used) {
    // Rebuilds the pool layout as the walker lays it out: full paths one behind the other, each
    // with a NUL. Lengths {12, 12} give paths of 12 and 25 characters at offsets 0 and 13, so
    // `deepest` is 13 and `pool_used` 13 + 26 = 39. With no lengths `deepest` stays 0xFFFF, the
    // value for no parent.
    std::vector<DirEntry> entries;
    uint16_t parent = 0xFFFF;
    uint32_t offset = 0;
    uint32_t path_length = 0;
    for (const size_t n : name_lengths) {
        entries.push_back(dir_entry(std::string(n, 'D'), parent));
        // The extra character is the backslash after the parent path; a top-level name has none.
        path_length += static_cast<uint32_t>(n) + (parent == 0xFFFF ? 0 : 1);
        // Must come before `offset` moves on: the next record's parent is where this path starts,
        // not where it ends.
        parent = static_cast<uint16_t>(offset);
        offset += path_length + 1;
    }
    *deepest = parent;
    *pool_used = offset;
    return entries;
}

TEST(DirectoryWalker, FullPathPoolRefusesLaterDirectories) {
    test::InRunDirectory run;
    // Paths of 12, 25, 38, ... characters: 35 of them take 8190 bytes of
    // the pool, and the 36th does not fit.
    uint16_t deepest = 0;
    uint32_t used = 0;
    std::vector<DirEntry> entries = nested(std::vector<size_t>(35, 12), &deepest, &used);
    // The records below use 8190 as a literal parent offset, so the layout has to match exactly.
    ASSERT_EQ(used, 8190u);
    entries.push_back(dir_entry("DDDDDDDDDDDD", deepest));  // would begin at 8190
    // Names the place the refused directory would have had; nothing is stored there, so the file
    // is skipped with an empty path.
    entries.push_back(file_entry("X", 1, 0, 8190));
    entries.push_back(dir_entry("LATE"));
    entries.push_back(file_entry("Z", 1, 0, 0));  // under the first directory
    entries.push_back(file_entry("TOP", 1));
    EXPECT_EQ(walk(entries),
              (std::vector<Walked>{
                  {"", true, 0, 1, 0, 0}, {"DDDDDDDDDDDD\\Z", false, 1, 1, 0, 0}, {"TOP", false, 2, 1, 0, 0}}));
    // Each stored directory is made as far as DOS reaches: its names cut to
    // 8 characters, the first 8 nested paths stay under 80 characters.
    const auto tree = test::list_tree(run.path());
    // Eight levels take 8 * 8 + 7 = 71 characters; a ninth would make 80. The 1 is the directory
    // file.
    EXPECT_EQ(tree.size(), 1u + 8u);
    // LATE is a short top-level name that DOS could create, so only the earlier pool failure keeps
    // it away.
    EXPECT_EQ(std::count(tree.begin(), tree.end(), "LATE/"), 0);
}

TEST(DirectoryWalker, FilePathsUpTo195CharactersFit) {
    const struct {
        std::vector<size_t> directories;  // nested name lengths
        size_t name_length;
        bool skipped;
    } cases[] = {
        {std::vector<size_t>(14, 12), 12, false},  // 14 * 13 + 12 = 194 characters
        {[] {
             // With 12-character names alone the path length jumps from 194 to 207. The
             // 11-character directory makes it possible to hit 195 and 196 exactly.
             std::vector<size_t> v(14, 12);
             v.push_back(11);
             return v;
         }(),
         1, false},  // 182 + 12 + 1 = 195
        {[] {
             std::vector<size_t> v(14, 12);
             v.push_back(11);
             return v;
         }(),
         2, true},  // 196
        {std::vector<size_t>(15, 12), 12, true},
    };
    for (const auto& c : cases) {
        test::InRunDirectory run;
        uint16_t deepest = 0;
        uint32_t used = 0;
        std::vector<DirEntry> entries = nested(c.directories, &deepest, &used);
        entries.push_back(file_entry(std::string(c.name_length, 'F'), 1, 0, deepest));
        // Shows that a path too long costs only its own file: the walk goes on and this one starts
        // at 1.
        entries.push_back(file_entry("NEXT", 1));
        const auto walked = walk(entries);
        ASSERT_EQ(walked.size(), 2u);
        EXPECT_EQ(walked[0].skipped, c.skipped) << c.name_length;
        size_t length = c.name_length;
        // The 1 is the backslash behind each directory name.
        for (const size_t n : c.directories) length += n + 1;
        if (!c.skipped) {
            EXPECT_EQ(walked[0].path.size(), length);
        }
        EXPECT_EQ(walked[1], (Walked{"NEXT", false, 1, 1, 0, 0}));
    }
}

// A path is judged piece by piece between backslashes. A piece that is empty or holds nothing but
// dots and blanks refuses the whole path, wherever it stands; a colon or a slash anywhere does the
// same. Dots beside another character, as in "..X" or "X..", are ordinary names.
TEST(PathRefused, Components) {
    const struct {
        const char* path;
        bool refused;
    } cases[] = {
        {"A", false},       {"A\\B\\C.TXT", false}, {"..X", false},
        {"X..", false},     {". X", false},         {"", true},
        {".", true},        {"...", true},          {". .", true},
        {".. ", true},      {" ..", true},          {"   ", true},
        {"A\\. \\B", true}, {"A\\....", true},      {"..", true},
        {"A\\..", true},    {"..\\A", true},        {"A\\..\\B", true},
        {"\\A", true},      {"A\\\\B", true},       {"A\\", true},
        {"C:A", true},      {"A\\B:", true},        {"A/B", true},
        {"../A", true},
    };
    for (const auto& c : cases) EXPECT_EQ(path_refused(c.path), c.refused) << c.path;
}

}  // namespace
