// nax started with standard input, output or error closed, as a careless
// script or a service may start it.  No file nax opens may take the closed
// descriptor's number (a progress line would land in the archive being
// written, a key come from an open file), and a closed input is the end of
// input: a question it is asked gets Esc at once.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using test::TempDir;

// Runs nax with `args` in `directory`, descriptor `closed` closed and the
// other two on /dev/null (input) and files.  The exit code is -1 when the
// run had not ended after 20 seconds (it is then killed).
test::RunResult run_with_closed(int closed, const std::vector<std::string>& args, const std::string& directory) {
    TempDir io;
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        const int in = open("/dev/null", O_RDONLY);
        const int out = open(io.file("stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = open(io.file("stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || out < 0 || err < 0 || chdir(directory.c_str()) != 0) _exit(127);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        for (const int fd : {in, out, err}) close(fd);
        close(closed);
        std::vector<std::string> copy = args;
        std::string binary = NAX_BINARY;
        std::vector<char*> argv = {binary.data()};
        for (std::string& a : copy) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(binary.c_str(), argv.data());
        _exit(127);
    }
    test::RunResult result;
    int status = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > end) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return result;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    result.out = test::read_text(io.file("stdout"));
    result.err = test::read_text(io.file("stderr"));
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

TEST(StandardStreams, ClosedOnesAreNeitherReusedNorWaitedOn) {
    TempDir dir;
    fs::create_directories(dir.file("src/DOCS"));
    test::write_file(dir.file("src/A.TXT"), "the packed A");
    test::write_file(dir.file("src/DOCS/B.TXT"), std::string(5000, 'b'));
    ASSERT_EQ(test::run_nax({"pack", "-q", "src", "-o", "G.EXE"}, dir.path()).exit_code, 0);
    const struct {
        const char* what;
        int closed;
        std::vector<std::string> args;
        int exit_code;
        std::string message;  // part of standard error
    } cases[] = {
        // A.TXT is there already: the overwrite question reads the end of
        // input, Esc, which keeps the old file.
        {"nax run asking with no input", 0, {"run", "G.EXE", "-d", "into"}, 0, ""},
        {"nax run with no output", 1, {"run", "-o", "G.EXE", "-d", "into"}, 0, ""},
        // The progress lines go nowhere, and not into the archive.
        {"nax pack -v with no standard error", 2, {"pack", "-v", "src", "-o", "P.EXE"}, 0, ""},
        {"nax list with no output", 1, {"list", "G.EXE"}, 3, "cannot write standard output: Bad file descriptor"},
        {"nax stream from no input", 0, {"stream", "compress", "-", "S.NXS"}, 1, "cannot read 'standard input'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(dir.file("into"));
        fs::create_directory(dir.file("into"));
        test::write_file(dir.file("into/A.TXT"), "old");
        const test::RunResult r = run_with_closed(c.closed, c.args, dir.path());
        ASSERT_NE(r.exit_code, -1) << "still running after 20 s";
        EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        if (c.args[0] == "run") {
            const bool asked = c.closed == 0;
            EXPECT_EQ(test::read_text(dir.file("into/A.TXT")), asked ? "old" : "the packed A");
            EXPECT_EQ(test::read_text(dir.file("into/DOCS/B.TXT")), std::string(5000, 'b'));
            EXPECT_EQ(test::list_tree(dir.file("into")), (std::vector<std::string>{"A.TXT", "DOCS/", "DOCS/B.TXT"}));
        }
        if (c.args[0] == "pack") {
            const test::RunResult check = test::run_nax({"test", "P.EXE"}, dir.path());
            EXPECT_EQ(check.exit_code, 0) << check.out;
        }
    }
    EXPECT_FALSE(test::file_exists(dir.file("S.NXS")));
}

}  // namespace
