// The host's DOS names: DOS's rules bind the names an archive creates, not
// the host path of the archive itself.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "extract_test_support.h"
#include "platform/platform.h"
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

// The create that follows an open that found its name absent reuses the
// open's reading of the folders: once, and for that name from that folder
// only.
TEST(HostNames, AnOpenThatFindsNothingLeadsTheCreateAfterIt) {
    const struct {
        const char* what;
        const char* host_folder;  // the folder beside the names
        const char* folder;       // made current between the open and the create
        const char* opened;
        const char* created;
        std::vector<std::string> tree;
    } cases[] = {
        {"the same name", "SUB", nullptr, "A.TXT", "A.TXT", {"A.TXT", "SUB/"}},
        {"another name", "SUB", nullptr, "A.TXT", "B.TXT", {"B.TXT", "SUB/"}},
        {"the same name from another folder", "SUB", "SUB", "A.TXT", "A.TXT", {"SUB/", "SUB/A.TXT"}},
        {"a name in a folder of another case", "sub", nullptr, "SUB\\X.TXT", "SUB\\X.TXT", {"sub/", "sub/X.TXT"}},
    };
    for (const auto& c : cases) {
        test::InRunDirectory run;
        mkdir(run.file(c.host_folder).c_str(), 0777);
        FileHandle handle;
        EXPECT_FALSE(open_file(c.opened, Access::read_only, &handle)) << c.what;
        if (c.folder != nullptr) {
            EXPECT_TRUE(change_directory(c.folder)) << c.what;
        }
        ASSERT_TRUE(create_file(c.created, kArchiveAttribute, &handle)) << c.what;
        close_file(handle);
        // Found now: the absent reading served the create alone.
        EXPECT_TRUE(open_file(c.created, Access::read_only, &handle)) << c.what;
        close_file(handle);
        EXPECT_EQ(test::list_tree(run.path()), c.tree) << c.what;
    }
}

}  // namespace
