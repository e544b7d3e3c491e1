// Comments behind the archive, shown by `nax run` before the directory is
// read.  Standard output is not a terminal here, so text comments arrive as
// raw bytes and the video operations of screen and picture comments write
// nothing: the transcripts are those DOS gives with redirected output.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "trailer_test_support.h"

namespace {

using test::Bytes;
using test::Sfx;

const std::string kPrompt = test::comment_prompt();

// A trailer of `block_type` whose body starts at `block_offset`.
void add_raw_block(Sfx& sfx, const Bytes& body, uint8_t block_type, uint32_t block_offset) {
    sfx.file.insert(sfx.file.end(), body.begin(), body.end());
    nax::Trailer t;
    t.block_offset = block_offset;
    t.block_type = block_type;
    const Bytes tail = nax::encode_trailer(t);
    sfx.file.insert(sfx.file.end(), tail.begin(), tail.end());
}

uint32_t end_offset(const Sfx& sfx) { return static_cast<uint32_t>(sfx.file.size() - sfx.archive_start); }

Bytes text_of(size_t size) {
    Bytes text(size);
    for (size_t i = 0; i < size; ++i) text[i] = static_cast<uint8_t>(i % 61 == 60 ? '\n' : 'A' + i * 7 % 26);
    return text;
}

TEST(TrailerComments, TranscriptsShowEachBlockLastWrittenFirst) {
    const std::string banner = test::banner();
    const Bytes long_text = text_of(10000);
    const struct {
        const char* what;
        Sfx sfx;
        std::string out;
        int exit_code = 0;  // a comment that does not decode is damage
    } cases[] = {
        {"no blocks at all", test::make_sfx(), banner + test::kNoFiles},
        {"a text comment, code page 437 bytes passed as they are",
         [] {
             Sfx s = test::make_sfx();
             test::add_comment(s, nax::kTextComment, "Hello\r\n\xC9\xCD\xBB\a");
             return s;
         }(),
         banner + "Hello\r\n\xC9\xCD\xBB\a" + kPrompt + test::kNoFiles},
        {"two comments: the one nearer the end first",
         [] {
             Sfx s = test::make_sfx();
             test::add_comment(s, nax::kTextComment, "first written");
             test::add_comment(s, nax::kTextComment, "last written");
             return s;
         }(),
         banner + "last written" + kPrompt + "first written" + kPrompt + test::kNoFiles},
        {"an empty text comment: blank cells, prompt and key wait only",
         [] {
             Sfx s = test::make_sfx();
             test::add_comment(s, nax::kTextComment, "");
             return s;
         }(),
         banner + kPrompt + test::kNoFiles},
        {"a screen comment goes to the video services, which stdout never sees",
         [] {
             Sfx s = test::make_sfx();
             test::add_comment(s, nax::kScreenComment,
                               "A\x1F"
                               "B\x4F"
                               "C");
             return s;
         }(),
         banner + kPrompt + test::kNoFiles},
        {"a text comment over 4096 bytes is shown whole",
         [&] {
             Sfx s = test::make_sfx();
             test::add_comment(s, nax::kTextComment, long_text);
             return s;
         }(),
         banner + std::string(long_text.begin(), long_text.end()) + kPrompt + test::kNoFiles},
        {"types 0 and 3 are decoded, refused, and the walk goes on",
         [] {
             Sfx s = test::make_sfx();
             test::add_comment(s, nax::kTextComment, "front");
             test::add_comment(s, 0, "never shown");
             test::add_comment(s, 3, "never shown");
             return s;
         }(),
         banner + "Unknown comment type!\r\n" + "Unknown comment type!\r\n" + "front" + kPrompt + test::kNoFiles},
        {"a body that does not decode is reported and passed over",
         [] {
             Sfx s = test::make_sfx();
             test::add_comment(s, nax::kTextComment, "front");
             add_raw_block(s, Bytes{0xFF, 0xFF}, nax::kTextComment, end_offset(s));
             return s;
         }(),
         banner + "Error unpacking COMMENT!\r\n" + "front" + kPrompt + test::kNoFiles, 2},
        {"a stored archive's comment is decoded all the same",
         [] {
             Sfx s = test::make_sfx({}, nax::kStoredMethod);
             test::add_comment(s, nax::kTextComment, "stored archive");
             return s;
         }(),
         banner + "stored archive" + kPrompt + test::kNoFiles},
        {"a picture comment waits for a key and prints nothing",
         [] {
             Sfx s = test::make_sfx();
             test::add_comment(s, nax::kPictureComment, Bytes(nax::kPictureBodyBytes, 1));
             test::add_comment(s, nax::kTextComment, "before the picture");
             return s;
         }(),
         banner + "before the picture" + kPrompt + test::kNoFiles},
    };
    for (const auto& c : cases) {
        const test::RunResult r = test::run_sfx(c.sfx, "abcdef");
        EXPECT_EQ(r.out, c.out) << c.what;
        EXPECT_EQ(r.exit_code, c.exit_code) << c.what;
    }
}

// Trailers that point where no chain can go: the walk ends there, after the
// good block behind them and before the one in front.
TEST(TrailerComments, WalkEndsAtTrailersThatPointAtOrBehindThemselves) {
    const std::string banner = test::banner();
    const struct {
        const char* what;
        uint32_t block_offset;  // relative to the trailer's own offset from the archive start
        bool absolute;          // the offset is taken as it is instead
        std::string shown;      // what the odd block itself gives
    } cases[] = {
        {"body starts right behind its own trailer (the chain would repeat)", 16, false, ""},
        {"body starts inside its own trailer", 1, false, ""},
        {"body starts far behind the end of the file", 0x7FFFFFF0u, true, ""},
        // The sum wraps round 32 bits into the stub: a start in front of the
        // trailer, so the stub's bytes are decoded, and no trailer in front.
        {"body start wraps round to the file's front", 0xFFFFFF00u, true, "Error unpacking COMMENT!\r\n"},
    };
    for (const auto& c : cases) {
        Sfx s = test::make_sfx();
        test::add_comment(s, nax::kTextComment, "front");
        const uint32_t trailer_offset = end_offset(s);
        add_raw_block(s, {}, nax::kTextComment, c.absolute ? c.block_offset : trailer_offset + c.block_offset);
        test::add_comment(s, nax::kTextComment, "behind");
        const test::RunResult r = test::run_sfx(s, "abc");
        EXPECT_EQ(r.out, banner + "behind" + kPrompt + c.shown + test::kNoFiles) << c.what;
        EXPECT_EQ(r.exit_code, c.shown.empty() ? 0 : 2) << c.what;
    }
}

TEST(TrailerComments, BodyOfLengthZeroIsStillDecoded) {
    // A trailer right behind another block's trailer: its body is empty,
    // so the decoder meets the next trailer's bytes and fails.
    Sfx s = test::make_sfx();
    test::add_comment(s, nax::kTextComment, "front");
    add_raw_block(s, {}, nax::kTextComment, end_offset(s));
    const test::RunResult r = test::run_sfx(s, "abc");
    EXPECT_EQ(r.out, test::banner() + "Error unpacking COMMENT!\r\nfront" + kPrompt + test::kNoFiles);
}

TEST(TrailerComments, DirectoryFileThatCannotBeCreatedEndsTheRun) {
    test::TempDir dir;
    ASSERT_EQ(mkdir(dir.file("$DIR$KI$.TM~").c_str(), 0755), 0);
    Sfx s = test::make_sfx();
    test::add_comment(s, nax::kTextComment, "front");
    test::add_comment(s, nax::kTextComment, "behind");
    const test::RunResult r = test::run_sfx(dir, s, "abc");
    // The walk ends there; the extraction run fails to create it as well.
    EXPECT_EQ(r.out, test::banner() + "Write error!\r\n");
    EXPECT_EQ(r.exit_code, 3);
}

TEST(TrailerComments, CommentsComeBeforeTheFilesAndLeaveThemIntact) {
    test::TempDir dir;
    const Bytes data = text_of(3000);
    Sfx s = test::make_sfx({{"README.TXT", data}});
    test::add_comment(s, nax::kTextComment, "Welcome");
    const test::RunResult r = test::run_sfx(dir, s, "x");
    ASSERT_EQ(r.out.substr(0, test::banner().size() + 7 + kPrompt.size()), test::banner() + "Welcome" + kPrompt);
    EXPECT_NE(r.out.find("OK.\r\n1 of 1 files.\r\n"), std::string::npos) << r.out;
    EXPECT_EQ(test::read_file(dir.file("README.TXT")), data);
    EXPECT_FALSE(test::file_exists(dir.file("$DIR$KI$.TM~")));
}

}  // namespace
