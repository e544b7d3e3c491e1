// The crafted-file generator (tests/support/crafted.py) against the stub
// core and `nax list`: what it writes is a valid self-extracting file, so
// that a hostile case built with it fails for its own reason alone.
#include <gtest/gtest.h>

#include "support/crafted_file.h"
#include "support/test_support.h"

namespace {

TEST(CraftedArchive, ExtractsLikeAPackedOne) {
    for (const char* method : {"2", "4"}) {
        test::TempDir dir;
        test::write_file(dir.file("GAME.EXE"),
                         test::crafted_file(std::string(R"({"method": )") + method + R"(, "entries": [
            ["file", "TOP.TXT", "746f700d0a"], ["dir", "SUB"], ["file", "SUB\\A.TXT", "61"],
            ["dir", "SUB\\DEEP"], ["file", "SUB\\DEEP\\EMPTY.DAT"]],
            "text_comment": "48690d0a", "recovery": [64, 4]})"));
        const test::RunResult run = test::run_nax({"run", "GAME.EXE"}, dir.path(), "x");
        EXPECT_NE(run.out.find("Hi\r\n"), std::string::npos) << method;
        EXPECT_NE(run.out.find("OK.\r\n"), std::string::npos) << run.out;
        EXPECT_EQ(test::list_tree(dir.path()), (std::vector<std::string>{"GAME.EXE", "SUB/", "SUB/A.TXT", "SUB/DEEP/",
                                                                          "SUB/DEEP/EMPTY.DAT", "TOP.TXT"}));
        EXPECT_EQ(test::read_text(dir.file("TOP.TXT")), "top\r\n");
        EXPECT_EQ(test::read_text(dir.file("SUB/A.TXT")), "a");
        const test::RunResult list = test::run_nax({"list", "GAME.EXE"}, dir.path());
        EXPECT_NE(list.out.find("archive intact"), std::string::npos) << list.out;
    }
}

}  // namespace
