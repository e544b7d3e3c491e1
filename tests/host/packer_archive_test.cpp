// The archive writer: scrambling, the header and both streams, the stub's
// executable header, and the assembly of stub, archive and trailer blocks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "build_config.h"
#include "compress/compress.h"
#include "compress/decompress.h"
#include "packer/archive_writer.h"

namespace {

using nax::Bytes;

// Reads a little-endian value: 0A 00 00 00 gives 10. Each byte is widened to 32 unsigned bits
// before its shift, so a high top byte does not run into a sign bit. The caller makes sure that at
// + 3 lies inside b.
uint32_t get32(const Bytes& b, size_t at) {
    return uint32_t{b[at]} | uint32_t{b[at + 1]} << 8 | uint32_t{b[at + 2]} << 16 | uint32_t{b[at + 3]} << 24;
}

// Copies the bytes from `from` up to but not including `to`; both must lie within b, in that
// order, as nothing is checked here.
Bytes slice(const Bytes& b, size_t from, size_t to) { return Bytes(b.begin() + from, b.begin() + to); }

Bytes descrambled(Bytes b, const nax::ScrambleKey& key) {
    // Scrambling is an XOR with the key, so the same call takes it off again. Works on the
    // by-value copy, starting at key byte 0.
    nax::scramble(b.data(), b.size(), key, 0);
    return b;
}

Bytes decoded(const Bytes& stream) {
    Bytes out;
    // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a value.
    EXPECT_EQ(nax::decompress(stream.data(), stream.size(), out), nax::DecodeResult::ok);
    return out;
}

// Four different bytes, so that a rotation off by one gives a different result.
const nax::ScrambleKey kKey = {0x11, 0x22, 0x44, 0x88};

TEST(PackerArchive, ScrambleFollowsThePositionModuloFour) {
    Bytes data(8, 0);
    // Zero bytes turn into the key bytes they meet: from position 3 that is key byte 3, then 0, 1,
    // 2, 3. The last three bytes lie past the count of 5 and must stay zero.
    nax::scramble(data.data(), 5, kKey, 3);
    EXPECT_EQ(data, (Bytes{0x88, 0x11, 0x22, 0x44, 0x88, 0, 0, 0}));
    // Pieces of any size give what one piece gives.
    Bytes whole = {1, 2, 3, 4, 5, 6, 7, 8};
    Bytes pieces = whole;
    nax::scramble(whole.data(), 8, kKey, 0);
    nax::scramble(pieces.data(), 3, kKey, 0);
    // The second piece has to be told that 3 bytes went before it. Its first byte then meets 0x88,
    // as in the whole; from position 0 it would meet 0x11.
    nax::scramble(pieces.data() + 3, 5, kKey, 3);
    EXPECT_EQ(pieces, whole);
    // Scrambling twice gives the plain bytes back.
    nax::scramble(whole.data(), 8, kKey, 0);
    EXPECT_EQ(whole, (Bytes{1, 2, 3, 4, 5, 6, 7, 8}));
}

TEST(PackerArchive, BuildKeyIsTheStubsKey) {
    const uint8_t expected[] = NAX_SCRAMBLE_KEY_BYTES;
    const nax::ScrambleKey key = nax::build_scramble_key();
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(key[i], expected[i]);
}

// The archive's pieces for each method: where they lie, how they are
// scrambled, and which are compressed.
TEST(PackerArchive, HeaderAndStreams) {
    const Bytes file_data = {'h', 'e', 'l', 'l', 'o', ' ', 'h', 'e', 'l', 'l', 'o', '!'};
    // No real directory records: write_archive is expected to carry these bytes through without
    // looking into them.
    const Bytes directory(56, 0x5A);
    struct Case {
        uint8_t version, method;
        nax::ScrambleKey key;
    };
    const Case cases[] = {
        {0x13, 2, kKey}, {0x12, 0, kKey}, {0x13, 4, kKey}, {0x13, 4, {0, 0, 0, 0}}, {0x13, 3, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        nax::ArchiveOptions options;
        options.version = c.version;
        options.method = c.method;
        options.key = c.key;
        const Bytes archive = nax::write_archive(file_data, directory, options);
        SCOPED_TRACE("method " + std::to_string(c.method) + " key " + std::to_string(c.key[0]));
        // The header takes 10 bytes: four of signature, version, method and the 4-byte directory
        // offset. The reads below go up to index 9, hence ASSERT.
        ASSERT_GE(archive.size(), 10u);
        EXPECT_EQ(slice(archive, 0, 4), (Bytes{'N', 'A', 'X', '>'}));
        EXPECT_EQ(archive[4], c.version);
        EXPECT_EQ(archive[5], c.method);
        // Counted from the start of the archive, not of the file it ends up in. With method 4 the
        // 12 data bytes are stored as they are, so it is 10 + 12 = 22.
        const uint32_t directory_offset = get32(archive, 6);
        ASSERT_LE(directory_offset, archive.size());
        // Each stream meets key byte 0 at its first byte, the stored one too.
        const Bytes data_stream = descrambled(slice(archive, 10, directory_offset), c.key);
        const Bytes directory_stream = descrambled(slice(archive, directory_offset, archive.size()), c.key);
        if (c.method == 4)
            EXPECT_EQ(data_stream, file_data);
        else
            EXPECT_EQ(decoded(data_stream), file_data);
        // The directory is compressed whatever the method, so it is decoded for method 4 as well.
        EXPECT_EQ(decoded(directory_stream), directory);
        EXPECT_EQ(directory_stream, nax::compress(directory, options.level));
    }
}

TEST(PackerArchive, EmptyStreams) {
    nax::ArchiveOptions stored;
    stored.method = 4;
    const Bytes s = nax::write_archive({}, {}, stored);
    EXPECT_EQ(get32(s, 6), 10u);  // no file data: the directory stream follows the header
    EXPECT_TRUE(decoded(descrambled(slice(s, 10, s.size()), stored.key)).empty());

    const Bytes c = nax::write_archive({}, {}, nax::ArchiveOptions{});
    EXPECT_GT(get32(c, 6), 10u);  // an empty compressed stream still has its end
    // stored.key serves here too: neither set of options changes the key from its default.
    EXPECT_TRUE(decoded(descrambled(slice(c, 10, get32(c, 6)), stored.key)).empty());
}

TEST(PackerArchive, DeclaredImageSize) {
    struct Case {
        Bytes header;
        uint32_t size;
    };
    // Bytes 2 and 3 give the bytes used in the last 512-byte page, bytes 4 and 5 the number of
    // pages, and 0 in the last page means a full one. So 13 pages with 53 are 12 * 512 + 53 =
    // 6197, and with 0 they are 13 * 512 = 6656. A wrong signature or a header cut short gives 0.
    const Case cases[] = {
        {{'M', 'Z', 53, 0, 13, 0}, 6197}, {{'M', 'Z', 0, 0, 13, 0}, 6656},
        {{'M', 'Z', 0, 2, 1, 0}, 512},  // 512 in the last page is a full page too
        {{'M', 'Z', 0, 0, 0, 0}, 0},    // no pages: nothing to put an archive behind
        {{'Z', 'M', 0, 0, 1, 0}, 0},      {{'M', 'Z', 0, 0}, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(nax::declared_image_size(c.header), c.size);
}

// Assembly refuses a stub whose length differs from its declared size, so both images have to pass
// this.
TEST(PackerArchive, StubImagesDeclareTheirOwnSize) {
    const Bytes placeholder = nax::placeholder_stub();
    EXPECT_EQ(nax::declared_image_size(placeholder), placeholder.size());
    EXPECT_EQ(nax::declared_image_size(nax::stub_image()), nax::stub_image().size());
}

// Builds a stub whose header declares exactly `size` bytes: 600 gives 88 in the last page and 2
// pages, 512 + 88. The size must be at least 6, or resize would cut the header.
Bytes stub_of(uint32_t size) {
    Bytes stub = {'M',
                  'Z',
                  static_cast<uint8_t>(size % 512),
                  static_cast<uint8_t>(size % 512 >> 8),
                  static_cast<uint8_t>((size + 511) / 512),
                  static_cast<uint8_t>((size + 511) / 512 >> 8)};
    stub.resize(size, 0xCC);
    return stub;
}

TEST(PackerArchive, TrailerActionsRunInOrderBehindTheArchive) {
    const Bytes stub = stub_of(600);
    const Bytes archive = {'N', 'A', 'X', '>', 0x13, 2, 10, 0, 0, 0};
    std::vector<uint32_t> starts;
    auto block = [&](uint8_t mark) {
        // `mark` is captured by value because the action runs after block() has returned; `starts`
        // outlives the actions and is shared by them.
        return [&starts, mark](nax::FileImage& file, uint32_t archive_start, std::string&) {
            starts.push_back(archive_start);
            file.append(&mark, 1);
            return true;
        };
    };
    Bytes file;
    std::string error;
    ASSERT_TRUE(nax::assemble_self_extractor(stub, archive, {block(1), block(2)}, file, error)) << error;
    ASSERT_EQ(file.size(), 612u);
    EXPECT_EQ(slice(file, 0, 600), stub);
    EXPECT_EQ(slice(file, 600, 610), archive);
    EXPECT_EQ(slice(file, 610, 612), (Bytes{1, 2}));
    // Both actions are told where the archive starts, not where the file ends at their turn.
    EXPECT_EQ(starts, (std::vector<uint32_t>{600, 600}));

    const nax::TrailerAction refuse = [](nax::FileImage&, uint32_t, std::string& why) {
        why = "no room";
        return false;
    };
    // A refusing action makes the whole assembly fail, and its reason reaches the caller
    // unchanged, even after an earlier action has succeeded.
    EXPECT_FALSE(nax::assemble_self_extractor(stub, archive, {block(1), refuse}, file, error));
    EXPECT_EQ(error, "no room");
}

TEST(PackerArchive, StubsThatCannotCarryAnArchive) {
    Bytes padded = stub_of(600);
    padded.push_back(0);  // bytes behind the declared image
    // In turn: one byte more than declared, one byte less, a wrong signature, and nothing at all.
    const Bytes cases[] = {padded, slice(stub_of(600), 0, 599), Bytes{'X', 'Y', 0, 0, 1, 0}, Bytes{}};
    for (const Bytes& stub : cases) {
        Bytes file;
        std::string error;
        EXPECT_FALSE(nax::assemble_self_extractor(stub, {}, {}, file, error)) << stub.size();
        EXPECT_FALSE(error.empty());
    }
}

}  // namespace
