// The stub settings record: found in a stub image, its banner rewritten,
// and taken by `nax run` from the file it runs.
#include "packer/stub_settings_record.h"

#include <gtest/gtest.h>

#include <cstring>

#include "startup/stub_settings.h"
#include "support/test_support.h"

namespace {

using nax::Bytes;

// An image holding the build's record at `offset`, with `pad` bytes behind.
Bytes image_with_record(size_t offset = 100, size_t pad = 20) {
    // The filler is 0xCC rather than zero, so bytes around the record cannot pass for a banner's
    // end byte.
    Bytes image(offset, 0xCC);
    // The record is copied byte for byte from the object linked into this test, so its layout is
    // the one the offsetof expressions below rely on.
    const auto* record = reinterpret_cast<const uint8_t*>(&g_stub_settings);
    image.insert(image.end(), record, record + sizeof g_stub_settings);
    image.insert(image.end(), pad, 0xCC);
    return image;
}

TEST(StubSettings, TheEmbeddedStubHoldsOneRecordWithTheBuildsKeyAndBanner) {
    const Bytes& stub = nax::stub_image();
    // Without a real stub there is no record to look for, so the test is skipped rather than
    // failed.
    if (stub == nax::placeholder_stub()) GTEST_SKIP() << "no DOS stub in this build";
    const auto found = nax::find_stub_settings(stub.data(), stub.size());
    ASSERT_TRUE(found);
    EXPECT_EQ(found->key, nax::build_scramble_key());
    EXPECT_EQ(found->banner, test::banner());
}

TEST(StubSettings, RecordsThatAreNotTaken) {
    // The second image is appended whole, so its record starts 3 filler bytes after the first
    // image ends. Both records are complete; it is their number that makes the search refuse.
    Bytes two = image_with_record();
    const Bytes second = image_with_record(3, 0);
    two.insert(two.end(), second.begin(), second.end());
    Bytes no_end = image_with_record();
    // Fills the whole banner field, leaving no end byte inside it. The 100 is the default offset
    // of image_with_record and must change along with it.
    for (size_t i = 0; i < kBannerRoom; ++i) no_end[100 + offsetof(StubSettings, banner) + i] = 'x';
    const Bytes whole = image_with_record(100, 0);
    // With no padding the record ends exactly at the image's end, so dropping one byte cuts the
    // record itself.
    const Bytes cut(whole.begin(), whole.end() - 1);
    const struct {
        const char* what;
        Bytes image;
    } cases[] = {
        {"no mark", Bytes(500, 0)},
        {"two marks", two},
        {"a banner without its end byte", no_end},
        {"a record cut short by the end of the image", cut},
    };
    for (const auto& c : cases) EXPECT_FALSE(nax::find_stub_settings(c.image.data(), c.image.size())) << c.what;
    // The counterpart of the cut image: the same bytes with the last one kept are found, so a
    // record may touch the end of the image.
    EXPECT_TRUE(nax::find_stub_settings(whole.data(), whole.size()));
}

TEST(StubSettings, BannerRewrite) {
    // 74 characters are the longest text taken and 75 are refused. The last text needs its
    // explicit length of 3 to carry the zero byte, which would end the banner early in the record;
    // it is refused, not shortened.
    const struct {
        std::string text;
        bool fits;
    } cases[] = {
        {"", true},
        {"My Game 2.0\r\n", true},
        {std::string(74, 'B'), true},
        {std::string(75, 'B'), false},
        {std::string("a\0b", 3), false},
    };
    for (const auto& c : cases) {
        Bytes image = image_with_record();
        std::string error;
        EXPECT_EQ(nax::set_stub_banner(image, c.text, &error), c.fits) << c.text.size() << " characters";
        if (!c.fits) {
            EXPECT_FALSE(error.empty());
            continue;
        }
        // Searching again shows that the rewritten record is still recognised and that the key
        // beside the banner kept its value.
        const auto found = nax::find_stub_settings(image.data(), image.size());
        ASSERT_TRUE(found);
        EXPECT_EQ(found->banner, c.text);
        EXPECT_EQ(found->key, nax::build_scramble_key());
    }
    // An image without a record has no place for a banner, so even a short text is refused.
    Bytes none(300, 0);
    std::string error;
    EXPECT_FALSE(nax::set_stub_banner(none, "x", &error));
}

TEST(StubSettings, CEscapes) {
    // A hex escape takes at most two digits: \x41B is 'A' then 'B'. An octal one takes at most
    // three: \0611 is '1' (octal 061) then '1'. \777 would be 511, more than a byte holds, and is
    // refused. The expected "\xC9\xCD" "AB" is split because C++ itself would read the A and B as
    // further hex digits.
    const struct {
        const char* text;
        const char* expected;  // nullptr: refused
    } cases[] = {
        {"plain", "plain"},
        {"Game\\r\\n", "Game\r\n"},
        {"\\t\\a\\\\\\\"", "\t\a\\\""},
        {"\\xC9\\xcd\\x41B", "\xC9\xCD" "AB"},
        {"\\101\\0611", "A11"},
        {"\\e[1m", "\x1b[1m"},
        {"end\\", nullptr},
        {"\\q", nullptr},
        {"\\x", nullptr},
        {"\\777", nullptr},
    };
    for (const auto& c : cases) {
        std::string out, error;
        const bool ok = nax::unescape_c(c.text, &out, &error);
        EXPECT_EQ(ok, c.expected != nullptr) << c.text;
        // The second condition keeps a null pointer out of the comparison when a text that should
        // be refused is accepted.
        if (ok && c.expected) {
            EXPECT_EQ(out, c.expected) << c.text;
        }
    }
}

// A file whose stub holds another key and banner than this build's runs
// with its own on the host.
TEST(StubSettings, RunTakesTheKeyAndBannerOfTheFilesOwnStub) {
    Bytes stub = nax::stub_image();
    if (stub == nax::placeholder_stub()) GTEST_SKIP() << "no DOS stub in this build";
    const auto found = nax::find_stub_settings(stub.data(), stub.size());
    ASSERT_TRUE(found);
    const nax::ScrambleKey key = {0x11, 0x22, 0x33, 0x44};
    // The key is patched in place at the record's offset in the image plus the field's offset in
    // the record. The archive below must be written with this same key.
    std::memcpy(stub.data() + found->offset + offsetof(StubSettings, key), key.data(), key.size());
    std::string error;
    ASSERT_TRUE(nax::set_stub_banner(stub, "Other Build 9\r\n", &error)) << error;

    nax::DirEntry entry;
    entry.name = "README.TXT";
    const std::string text = "read me\r\n";
    entry.size = static_cast<uint32_t>(text.size());
    nax::ArchiveOptions options;
    options.key = key;
    const Bytes archive = nax::write_archive(Bytes(text.begin(), text.end()), nax::encode_directory({entry}), options);
    Bytes file = stub;
    file.insert(file.end(), archive.begin(), archive.end());

    test::TempDir dir;
    test::write_file(dir.file("GAME.EXE"), file);
    const test::RunResult r = test::run_nax({"run", "GAME.EXE"}, dir.path());
    // rfind with position 0 matches only at the very start, so the file's own banner has to be the
    // first thing printed.
    EXPECT_EQ(r.out.rfind("Other Build 9\r\n", 0), 0u) << r.out;
    // The text comes back intact only if the run used the key from the file's stub, since the
    // archive was written with that key.
    EXPECT_EQ(test::read_text(dir.file("README.TXT")), text) << r.out;
}

}  // namespace
