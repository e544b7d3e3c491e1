// The descrambling reader and the stored-data pump, in process, over an
// archive handle on a file the tests write.
#include <gtest/gtest.h>

#include <vector>

#include "extract_test_support.h"
#include "input/archive_read.h"

namespace {

// archive_read is handed no key, so the tests must scramble with the key this build was made with;
// any other key would make the comparisons below fail.
const nax::ScrambleKey kKey = nax::build_scramble_key();

// `plain` scrambled from key byte 0 at its first byte.
test::Bytes scrambled(test::Bytes plain) {
    nax::scramble(plain.data(), plain.size(), kKey);
    return plain;
}

// 3, 10, 17 and so on, modulo 256. The step 7 is odd, so a value comes back only after 256 bytes,
// and a byte lost or doubled shows in the comparison.
test::Bytes pattern(size_t size) {
    test::Bytes b(size);
    for (size_t i = 0; i < size; ++i) b[i] = static_cast<uint8_t>(i * 7 + 3);
    return b;
}

// Opens `stored` as the archive handle.
void open_archive(const test::InRunDirectory& run, const test::Bytes& stored) {
    test::write_file(run.file("ARCHIVE"), stored);
    // ASSERT_TRUE needs a function that returns void, and on failure it leaves this helper only,
    // not the test that called it.
    ASSERT_TRUE(open_file("ARCHIVE", Access::read_only, &g_run.archive));
}

TEST(ArchiveRead, KeyIsNotZeroInThisBuild) {
    // The descrambling tests below are meaningless with an unscrambled build.
    EXPECT_NE(kKey, (nax::ScrambleKey{0, 0, 0, 0}));
}

TEST(ArchiveRead, PiecesOfAnySizeGiveTheStreamAsOnePiece) {
    const struct {
        const char* what;
        std::vector<uint16_t> pieces;
    } cases[] = {
        {"one piece of 8", {8}},
        {"3 then 5", {3, 5}},
        {"bytes one by one", {1, 1, 1, 1, 1, 1, 1}},
        {"7: one word and a 3-byte tail", {7}},
        {"the decoder's 16384", {16384}},
        {"odd sizes", {5, 16384, 2, 13, 4097}},
    };
    for (const auto& c : cases) {
        test::InRunDirectory run;
        uint32_t total = 0;
        for (const uint16_t n : c.pieces) total += n;
        const test::Bytes plain = pattern(total);
        open_archive(run, scrambled(plain));
        // archive_read carries its place in the key from call to call in this global. Each case
        // has to reset it, because scrambled() starts at key byte 0. In "3 then 5" the second read
        // then starts at key byte 3.
        g_scramble_position = 0;
        test::Bytes got;
        for (const uint16_t n : c.pieces) {
            // Room for the tail's word, filled with a marker that must stay.
            test::Bytes buffer(n + 4u, 0xEE);
            ASSERT_EQ(archive_read(far_from_near(buffer.data()), n), n) << c.what;
            for (size_t i = n; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], 0xEE) << c.what << ": byte " << i;
            got.insert(got.end(), buffer.begin(), buffer.begin() + n);
        }
        EXPECT_EQ(got, plain) << c.what;
        EXPECT_EQ(g_scramble_position, static_cast<uint16_t>(total)) << c.what;
        // The next case opens its own file into the same handle variable.
        close_file(g_run.archive);
    }
}

TEST(ArchiveRead, RotationFollowsTheScramblePosition) {
    test::InRunDirectory run;
    // Five bytes at position 3 meet key bytes 3, 0, 1, 2, 3.
    const test::Bytes plain = {0x10, 0x20, 0x30, 0x40, 0x50};
    test::Bytes stored = plain;
    // The XOR is written out here instead of calling nax::scramble, so the rotation is checked
    // against the key bytes themselves.
    for (size_t i = 0; i < stored.size(); ++i) stored[i] ^= kKey[(3 + i) % 4];
    open_archive(run, stored);
    g_scramble_position = 3;
    // Five bytes are one 4-byte word and a 1-byte tail; the three spare bytes give the tail room
    // for a whole word.
    uint8_t buffer[5 + 3] = {};
    ASSERT_EQ(archive_read(far_from_near(buffer), 5), 5);
    EXPECT_EQ(test::Bytes(buffer, buffer + 5), plain);
    // The position counts on, 3 + 5 = 8, and is not reduced modulo 4.
    EXPECT_EQ(g_scramble_position, 8);
    close_file(g_run.archive);
}

TEST(ArchiveRead, EndOfFileChangesNeitherBufferNorPosition) {
    test::InRunDirectory run;
    open_archive(run, {});
    // Neither 0 nor a multiple of 4, so that a reset would show as well as an advance by the 4
    // bytes asked for.
    g_scramble_position = 6;
    uint8_t buffer[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(archive_read(far_from_near(buffer), 4), 0);
    EXPECT_EQ(g_scramble_position, 6);
    EXPECT_EQ(test::Bytes(buffer, buffer + 8), (test::Bytes{1, 2, 3, 4, 5, 6, 7, 8}));
    close_file(g_run.archive);
}

// The pump takes a plain function without a context argument, so the recorder keeps its chunks and
// its stopping point here; each case sets both anew.
std::vector<test::Bytes> g_chunks;
uint16_t g_stop_after = 0;

uint16_t record_chunk(FarPtr buffer, uint16_t count) {
    g_chunks.emplace_back(buffer.address, buffer.address + count);
    // The chunk just added is counted already, so the size is at least 1 and a g_stop_after of 0
    // never matches. With 1, the first chunk returns nonzero and the pump must stop.
    return g_chunks.size() == g_stop_after ? 1 : 0;
}

TEST(StoredPump, MovesTheWholeFileIn56KChunks) {
    const struct {
        const char* what;
        size_t size;
        uint16_t stop_after;  // 0: never stop
        std::vector<size_t> chunks;
    } cases[] = {
        {"to the end of the file", 2 * 57344 + 1000, 0, {57344, 57344, 1000}},
        {"a whole chunk at the end", 57344, 0, {57344}},
        {"stopped by a nonzero result", 3 * 57344, 1, {57344}},
        {"an empty stream brings no call", 0, 0, {}},
    };
    for (const auto& c : cases) {
        test::InRunDirectory run;
        const test::Bytes plain = pattern(c.size);
        open_archive(run, scrambled(plain));
        // stored_pump gets nothing but the callback: archive handle, work area and scramble
        // position must all be set up in the globals before the call.
        ASSERT_TRUE(allocate_memory(kWorkAreaParagraphs, &g_run.work_area));
        g_chunks.clear();
        g_stop_after = c.stop_after;
        g_scramble_position = 0;
        stored_pump(record_chunk);
        std::vector<size_t> sizes;
        test::Bytes got;
        for (const test::Bytes& chunk : g_chunks) {
            sizes.push_back(chunk.size());
            got.insert(got.end(), chunk.begin(), chunk.end());
        }
        EXPECT_EQ(sizes, c.chunks) << c.what;
        // Compares only as many bytes as arrived, 57344 of 172032 in the stopped case; the check
        // of the sizes above pins how many that must be.
        EXPECT_TRUE(std::equal(got.begin(), got.end(), plain.begin())) << c.what;
        free_memory(g_run.work_area);
        close_file(g_run.archive);
    }
}

}  // namespace
