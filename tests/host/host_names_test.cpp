// The host's DOS names: DOS's rules bind the names an archive creates, not
// the host path of the archive itself.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/crafted_file.h"
#include "support/test_support.h"

namespace {

TEST(HostNames, TheArchiveItselfMayHaveAnyHostName) {
    // Device names, a long name, a folder above: each path as `nax run` is
    // given it, from the folder "run".
    for (const char* archive : {"nul.exe", "../nul.exe", "CON", "sub/aux.exe", "a-long-archive-name.exe"}) {
        test::TempDir dir;
        mkdir(dir.file("run").c_str(), 0777);
        mkdir(dir.file("run/sub").c_str(), 0777);
        test::write_file(dir.file("run/") + archive,
                         test::crafted_file(R"({"entries": [["file", "OUT.TXT", "6f75740d0a"]]})"));
        const test::RunResult run = test::run_nax({"run", archive}, dir.file("run"));
        EXPECT_NE(run.out.find("OK.\r\n"), std::string::npos) << archive << ": " << run.out;
        EXPECT_EQ(run.exit_code, 0) << archive;
        EXPECT_EQ(test::read_text(dir.file("run/OUT.TXT")), "out\r\n") << archive;
    }
}

}  // namespace
