// The stream splitter in process: the walker over a directory file, the
// stream handed to file_write in pieces of chosen sizes, so that every
// buffer boundary case can be placed exactly.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <functional>
#include <vector>

#include "extract/output_file.h"
#include "extract/stream_splitter.h"
#include "extract_test_support.h"
#include "platform/console.h"

namespace {

using nax::DirEntry;

struct FileSpec {
    std::string name;
    std::string content;
    uint32_t shared_prefix = 0;  // leading bytes in common with the file before
};

struct Split {
    std::vector<DirEntry> entries;
    test::Bytes stream;
};

// The directory and the stream for `files`: each contributes its bytes
// behind its shared prefix.
Split make_split(const std::vector<FileSpec>& files) {
    Split s;
    for (const FileSpec& f : files) {
        s.entries.push_back(test::file_entry(f.name, static_cast<uint32_t>(f.content.size()), f.shared_prefix));
        s.stream.insert(s.stream.end(), f.content.begin() + f.shared_prefix, f.content.end());
    }
    return s;
}

struct SplitResult {
    std::string out;
    std::vector<uint16_t> results;  // of each file_write call made
};

std::function<void()> g_body;
void run_body() { g_body(); }

// The run's two passes over `entries` and the data pass with `stream` cut
// into `pieces` (the rest of the stream as one last piece).  Calls stop at
// the first nonzero result.  `store` false: the prefix store could not be
// created.  `data_pass_records`: the directory file is cut to that many
// records behind the counting pass, as a failed read would end it.
SplitResult split(const std::vector<DirEntry>& entries, const test::Bytes& stream, std::vector<size_t> pieces,
                  uint8_t version = 0x13, bool store = true, size_t data_pass_records = SIZE_MAX) {
    g_file_damaged = false;
    test::open_directory_file(nax::encode_directory(entries));
    g_run.header.version = version;
    begin_pass();
    g_file_total = 0;
    uint32_t prefix_sum = 0;
    if (read_directory_chunk(0, kDirectoryChunkBytes))
        for (bool found = first_record(); found; found = next_record()) {
            ++g_file_total;
            prefix_sum += g_current_file.prefix_length;
        }
    g_prefix_store_used = prefix_sum != 0;
    if (data_pass_records < entries.size()) {
        EXPECT_EQ(::truncate(kDirectoryFileName, static_cast<off_t>(data_pass_records * kRecordBytes)), 0);
    }
    uint32_t position;
    seek_file(g_directory_file, 0, SeekOrigin::start, &position);
    begin_pass();
    EXPECT_TRUE(read_directory_chunk(0, kDirectoryChunkBytes) && first_record());
    g_prefix_store_open = false;
    if (g_prefix_store_used && store)
        g_prefix_store_open = create_file(kPrefixStoreName, kArchiveAttribute, &g_prefix_store);
    g_buffer_offset = 0;
    g_overwrite_all = false;
    g_stream_started = false;
    g_files_done = false;
    // Shared prefixes are copied through the work area.
    EXPECT_TRUE(allocate_memory(kWorkAreaParagraphs, &g_run.work_area));

    size_t used = 0;
    for (size_t n : pieces) used += n;
    if (used < stream.size()) pieces.push_back(stream.size() - used);
    SplitResult r;
    g_body = [&] {
        size_t at = 0;
        for (size_t n : pieces) {
            n = std::min(n, stream.size() - at);
            // The piece in its own buffer, so that a read outside it shows.
            test::Bytes buffer(stream.begin() + static_cast<long>(at), stream.begin() + static_cast<long>(at + n));
            at += n;
            r.results.push_back(file_write(far_from_near(buffer.data()), static_cast<uint16_t>(n)));
            if (r.results.back() != 0) break;
        }
    };
    r.out = test::capture_console(run_body);
    free_memory(g_run.work_area);
    if (g_prefix_store_open) close_file(g_prefix_store);
    close_file(g_directory_file);
    return r;
}

SplitResult split(const Split& s, const std::vector<size_t>& pieces, bool store = true) {
    return split(s.entries, s.stream, pieces, 0x13, store);
}

// `entries` over a stream given as text, in one piece.
SplitResult split(const std::vector<DirEntry>& entries, const std::string& text) {
    test::Bytes stream;
    test::append(stream, text);
    return split(entries, stream, {});
}

std::string line(const std::string& path) { return "\r" + std::string(79, ' ') + "\rExtracting \"" + path + "\" ."; }
const std::string kNext = "\r\nMoving.";

void expect_files(const test::InRunDirectory& run, const std::vector<FileSpec>& files, const std::string& what) {
    for (const FileSpec& f : files) EXPECT_EQ(test::read_text(run.file(f.name)), f.content) << what << ": " << f.name;
}

TEST(StreamSplitter, FilesInOneBufferAreCompletedInOneCall) {
    test::InRunDirectory run;
    const std::vector<FileSpec> files = {{"A", "alpha"}, {"B", "be"}, {"C", "gamma!"}};
    Split s = make_split(files);
    // Bytes behind the last file (for a stored stream, the directory
    // stream) are left alone.
    test::append(s.stream, "behind the stream");
    const SplitResult r = split(s, {});
    EXPECT_EQ(r.results, (std::vector<uint16_t>{1}));
    EXPECT_EQ(r.out, "." + line("A") + kNext + line("B") + kNext + line("C") + kNext);
    expect_files(run, files, "one buffer");
    EXPECT_EQ(g_files_walked, 3);
}

TEST(StreamSplitter, BufferBoundaries) {
    const struct {
        const char* what;
        std::vector<size_t> pieces;
        std::vector<uint16_t> results;
        std::string out;
    } cases[] = {
        // A: 0..4, B: 4..10, C: 10..10 (empty), D: 10..12.
        {"a file over several buffers gets one write per buffer",
         {2, 1, 1, 3, 3, 2},
         {0, 0, 0, 0, 0, 1},
         "." + line("A") + ".." + kNext + line("B") + ".." + kNext + line("C") + kNext + line("D") + "." + kNext},
        {"a file that begins exactly at a buffer's end is opened there",
         {4, 6, 2},
         {0, 0, 1},
         "." + line("A") + kNext + line("B") + "." + kNext + line("C") + kNext + line("D") + "." + kNext},
        {"empty files at the very end are completed in the last call",
         {10, 2},
         {0, 1},
         "." + line("A") + kNext + line("B") + kNext + line("C") + kNext + line("D") + "." + kNext},
    };
    for (const auto& c : cases) {
        test::InRunDirectory run;
        const std::vector<FileSpec> files = {{"A", "abcd"}, {"B", "efghij"}, {"C", ""}, {"D", "kl"}};
        const SplitResult r = split(make_split(files), c.pieces);
        EXPECT_EQ(r.results, c.results) << c.what;
        EXPECT_EQ(r.out, c.out) << c.what;
        expect_files(run, files, c.what);
    }
}

TEST(StreamSplitter, EmptyStreamClosingCallCreatesEveryFile) {
    test::InRunDirectory run;
    const std::vector<FileSpec> files = {{"A", ""}, {"B", ""}};
    const SplitResult r = split(make_split(files), {0});
    EXPECT_EQ(r.results, (std::vector<uint16_t>{1}));
    EXPECT_EQ(r.out, "." + line("A") + kNext + line("B") + kNext);
    expect_files(run, files, "empty stream");
}

// Shared prefixes with every relation of a file's prefix to the next one's.
const std::vector<FileSpec> kSharing = {
    {"A", "HEADER:common:part-A"},
    {"B", "HEADER:common:part-B and more", 14},  // next shares more (20)
    {"C", "HEADER:common:part-B and less", 20},  // next shares less (6)
    {"D", "HEADER-other", 6},                    // next shares the same (6)
    {"E", "HEADER", 6},                          // only its prefix: stream length 0
    {"F", "HEADER and the end", 6},
};

TEST(StreamSplitter, SharedPrefixesAcrossAnyBufferBoundaries) {
    const Split s = make_split(kSharing);
    for (const size_t piece : {1u, 2u, 3u, 5u, 7u, 16u, 4096u}) {
        test::InRunDirectory run;
        const std::vector<size_t> pieces(s.stream.size() / piece + 1, piece);
        const SplitResult r = split(s, pieces);
        EXPECT_EQ(r.results.back(), 1) << piece;
        expect_files(run, kSharing, "pieces of " + std::to_string(piece));
    }
}

TEST(StreamSplitter, SkippedFileStillCapturesForTheNext) {
    // "../ESCAPE" is refused: nothing is written for it and it has no
    // line, but the file after it takes 16 bytes from it.
    const std::vector<FileSpec> files = {
        {"A", "0123456789"},
        {"../ESCAPE", "01234567-refused-tail", 8},
        {"C", "01234567-refused-and-C", 16},
    };
    for (const size_t piece : {1u, 3u, 64u}) {
        test::InRunDirectory run;
        const Split s = make_split(files);
        const SplitResult r = split(s, std::vector<size_t>(s.stream.size() / piece + 1, piece));
        EXPECT_EQ(test::read_text(run.file("C")), files[2].content) << piece;
        EXPECT_EQ(test::read_text(run.file("A")), files[0].content) << piece;
        EXPECT_EQ(r.out.find("ESCAPE"), std::string::npos) << piece;
        EXPECT_FALSE(test::file_exists(run.path() + "/../ESCAPE")) << piece;
        EXPECT_EQ(test::list_tree(run.path()), (std::vector<std::string>{"$DIR$KI$.TM~", "$REP$TMP.TM~", "A", "C"}));
    }
}

TEST(StreamSplitter, PrefixOver4096BytesIsCopiedInChunks) {
    test::InRunDirectory run;
    std::string big(10000, 0);
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + (i * 13) % 26);
    const std::vector<FileSpec> files = {{"A", big}, {"B", big.substr(0, 9000) + "tail", 9000}};
    const SplitResult r = split(make_split(files), {4000, 4000, 4000});
    expect_files(run, files, "big prefix");
    EXPECT_EQ(r.out.find("<REP:"), std::string::npos);
}

TEST(StreamSplitter, VersionBelowPrefixesTakesWholeFiles) {
    test::InRunDirectory run;
    // The shared_prefix fields say 3, but at 0x12 they count as 0: the
    // stream holds both files whole, and no prefix store is used.
    std::vector<DirEntry> entries = {test::file_entry("A", 5, 0), test::file_entry("B", 5, 3)};
    test::Bytes stream;
    test::append(stream, "aaaaabbbbb");
    split(entries, stream, {}, 0x12);
    EXPECT_FALSE(g_prefix_store_used);
    EXPECT_EQ(test::read_text(run.file("A")), "aaaaa");
    EXPECT_EQ(test::read_text(run.file("B")), "bbbbb");
}

TEST(StreamSplitter, MissingPrefixStoreEndsEachCopyWithReadError) {
    test::InRunDirectory run;
    const std::vector<FileSpec> files = {{"A", "shared+A"}, {"B", "shared+B", 7}, {"C", "other"}};
    const SplitResult r = split(make_split(files), {}, /*store=*/false);
    EXPECT_EQ(r.out, "." + line("A") + kNext + line("B") + "<REP:Read-error!>" + kNext + line("C") + kNext);
    EXPECT_TRUE(g_file_damaged);
    EXPECT_EQ(test::read_text(run.file("B")), "B");
    EXPECT_EQ(test::read_text(run.file("C")), "other");
    EXPECT_FALSE(test::file_exists(run.file(kPrefixStoreName)));
}

TEST(StreamSplitter, PrefixSumThatWrapsToZeroNeverUsesAnUnopenedStore) {
    test::InRunDirectory run;
    // Two shared prefixes of 2^31 add up to 0 modulo 2^32: no store is
    // created, yet B and C each ask for a prefix.
    std::vector<DirEntry> entries = {test::file_entry("A", 4), test::file_entry("B", 0x80000002u, 0x80000000u),
                                     test::file_entry("C", 0x80000002u, 0x80000000u)};
    test::Bytes stream;
    test::append(stream, "aaaabbcc");
    const SplitResult r = split(entries, stream, {});
    EXPECT_FALSE(g_prefix_store_used);
    EXPECT_EQ(r.out, "." + line("A") + kNext + line("B") + "<REP:Read-error!>" + kNext + line("C") +
                         "<REP:Read-error!>" + kNext);
    EXPECT_EQ(test::read_text(run.file("B")), "bb");
    EXPECT_EQ(test::read_text(run.file("C")), "cc");
}

TEST(StreamSplitter, ShortPrefixStoreEndsTheCopyWithReadError) {
    test::InRunDirectory run;
    // B claims 5 shared bytes of A's 3: the copy finds too few bytes.
    std::vector<DirEntry> entries = {test::file_entry("A", 3), test::file_entry("B", 7, 5)};
    test::Bytes stream;
    test::append(stream, "aaabb");
    const SplitResult r = split(entries, stream, {});
    EXPECT_EQ(r.out, "." + line("A") + kNext + line("B") + "<REP:Read-error!>" + kNext);
    EXPECT_TRUE(g_file_damaged);
    EXPECT_EQ(test::read_text(run.file("B")), "bb");
}

// A shared prefix longer than what the store holds, on a file whose next
// prefix makes it capture: its capture would begin behind the store's end.
// Written there it left a gap, which the copies read as leading bytes and
// the run reported as success; left out, the copies find the store short.
TEST(StreamSplitter, CaptureBehindTheStoresEndMakesNoGap) {
    struct Case {
        const char* what;
        std::vector<DirEntry> entries;
        std::string stream;
        std::string out;
        std::vector<std::pair<std::string, std::string>> contents;
        uint32_t store_bytes;
    };
    const std::string kRead = "<REP:Read-error!>";
    const std::vector<Case> cases = {
        {"the first file with a prefix",
         {test::file_entry("A", 6, 4), test::file_entry("B", 10, 8)},
         "aabb",
         "." + line("A") + kRead + kNext + line("B") + kRead + kNext,
         {{"A", "aa"}, {"B", "bb"}},
         0},
        {"a prefix past the file before",
         {test::file_entry("A", 3), test::file_entry("B", 7, 5), test::file_entry("C", 10, 9)},
         "aaabbc",
         "." + line("A") + kNext + line("B") + kRead + kNext + line("C") + kRead + kNext,
         {{"A", "aaa"}, {"B", "bb"}, {"C", "c"}},
         3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::InRunDirectory run;
        const SplitResult r = split(c.entries, c.stream);
        EXPECT_EQ(r.out, c.out);
        EXPECT_TRUE(g_file_damaged);
        for (const auto& [name, content] : c.contents) EXPECT_EQ(test::read_text(run.file(name)), content) << name;
        struct stat st {};
        ASSERT_EQ(stat(run.file(kPrefixStoreName).c_str(), &st), 0);
        EXPECT_EQ(static_cast<uint32_t>(st.st_size), c.store_bytes);
    }
}

// A shared prefix may be as long as the file and the file before it, no
// longer, and the first file has none.  A record that claims more makes
// the data pass fail even where no copy comes up short.
TEST(StreamSplitter, PrefixLongerThanAFileFailsTheDataPass) {
    struct Case {
        const char* what;
        std::vector<DirEntry> entries;
        std::string stream;
        bool damaged;
    };
    const std::vector<Case> cases = {
        {"as long as both files", {test::file_entry("A", 5), test::file_entry("B", 5, 5)}, "aaaaa", false},
        {"longer than its file",
         {test::file_entry("A", 3), test::file_entry("B", 2, 3), test::file_entry("C", 4)},
         "aaacccc",
         true},
        // C's next prefix keeps A's bytes in the store, so D's copy finds
        // 80 bytes: of A, not of C.
        {"longer than the file before",
         {test::file_entry("A", 100), test::file_entry("B", 100, 100), test::file_entry("C", 10, 10),
          test::file_entry("D", 90, 80)},
         std::string(100, 'a') + std::string(10, 'd'),
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::InRunDirectory run;
        const SplitResult r = split(c.entries, c.stream);
        EXPECT_EQ(g_file_damaged, c.damaged);
        EXPECT_EQ(r.out.find("<REP:"), std::string::npos) << r.out;
    }
}

TEST(StreamSplitter, FileWhoseDataLieBeforeTheBufferIsPassedUnopened) {
    test::InRunDirectory run;
    // B's shared prefix exceeds its size: its stream offsets wrap and end
    // before the second buffer, in which B is reached.
    std::vector<DirEntry> entries = {test::file_entry("A", 10), test::file_entry("B", 1, 9), test::file_entry("C", 8)};
    test::Bytes stream(20, 'x');
    const SplitResult r = split(entries, stream, {9, 11});
    EXPECT_EQ(r.out.find("\"B\""), std::string::npos);
    EXPECT_FALSE(test::file_exists(run.file("B")));
    EXPECT_EQ(test::read_text(run.file("A")), std::string(10, 'x'));
}

TEST(StreamSplitter, TheRunIsDoneOnlyWithTheLastCountedFile) {
    const std::vector<FileSpec> files = {{"A", "alpha"}, {"B", "be"}, {"C", "gamma!"}};
    // (records the data pass finds, whether the last counted file is done)
    for (const auto& [records, done] : {std::pair<size_t, bool>{3, true}, {2, false}}) {
        test::InRunDirectory run;
        const Split s = make_split(files);
        const SplitResult r = split(s.entries, s.stream, {}, 0x13, true, records);
        EXPECT_EQ(r.results, (std::vector<uint16_t>{1})) << records;
        EXPECT_EQ(g_files_done, done) << records;
        EXPECT_EQ(test::file_exists(run.file("C")), done) << records;
    }
}

TEST(StreamSplitter, CompletedFilesGetTheirTime) {
    test::InRunDirectory run;
    DirEntry e = test::file_entry("T.TXT", 2);
    e.file_time = static_cast<uint16_t>(13 << 11 | 45 << 5 | 30 / 2);       // 13:45:30
    e.file_date = static_cast<uint16_t>((1997 - 1980) << 9 | 8 << 5 | 21);  // 1997-08-21
    test::Bytes stream = {'h', 'i'};
    split({e}, stream, {});
    struct stat st {};
    ASSERT_EQ(stat(run.file("T.TXT").c_str(), &st), 0);
    struct tm t {};
    localtime_r(&st.st_mtime, &t);
    EXPECT_EQ(t.tm_year + 1900, 1997);
    EXPECT_EQ(t.tm_mon + 1, 8);
    EXPECT_EQ(t.tm_mday, 21);
    EXPECT_EQ(t.tm_hour, 13);
    EXPECT_EQ(t.tm_min, 45);
    EXPECT_EQ(t.tm_sec, 30);
}

}  // namespace
