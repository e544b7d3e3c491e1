// Comments behind the archive, shown by `nax run` before the directory is
// read.  Standard output is not a terminal here, so text comments arrive as
// raw bytes and the video operations of screen and picture comments write
// nothing: the transcripts are those DOS gives with redirected output.
#include <gtest/gtest.h>

#include "trailer_test_support.h"

namespace {

using test::Bytes;
using test::Sfx;

TEST(TrailerComments, TextCommentIsShownThenPromptedFor) {
    Sfx sfx = test::make_sfx();
    test::add_comment(sfx, nax::kTextComment, "Hello\r\n\xC9\xCD\xBB");
    const test::RunResult r = test::run_sfx(sfx);
    EXPECT_EQ(r.out, test::banner() + "Hello\r\n\xC9\xCD\xBB" + test::comment_prompt() + test::kNoFiles);
    EXPECT_EQ(r.exit_code, 0);
}
}  // namespace
