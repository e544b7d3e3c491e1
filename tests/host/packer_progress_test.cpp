// The progress bar of `nax pack`: its line, and that a terminal gets it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "packer/progress_line.h"
#include "support/test_support.h"

namespace {

// The bar and the percentage round down: 10 of 40 MB is 7.5 of 30 marks, drawn as 7. Speed rounds
// to nearest, 2000 bytes in 3 seconds giving 667 B/s. At 0.1 seconds speed and time left are still
// dashes. A total of zero counts as finished, which also avoids dividing by it.
TEST(PackProgress, Line) {
    const std::string empty(30, '-');
    // (bytes done, bytes in all, seconds, the line)
    const struct {
        uint64_t done, total;
        double seconds;
        std::string line;
    } cases[] = {
        {0, 1000, 0.0, "[" + empty + "]   0%  --- B/s  -:-- left"},
        {500, 1000, 0.1, "[" + std::string(15, '#') + std::string(15, '-') + "]  50%  --- B/s  -:-- left"},
        {500, 1000, 1.0, "[" + std::string(15, '#') + std::string(15, '-') + "]  50%  500 B/s  0:01 left"},
        {10 << 20, 40 << 20, 2.0, "[" + std::string(7, '#') + std::string(23, '-') + "]  25%  5.0 MB/s  0:06 left"},
        {1, 3, 1.0, "[" + std::string(10, '#') + std::string(20, '-') + "]  33%  1 B/s  0:02 left"},
        {uint64_t{1} << 30, uint64_t{4000} << 30, 4.0,
         "[" + empty + "]   0%  256.0 MB/s  4:26:36 left"},
        {2000, 2000, 3.0, "[" + std::string(30, '#') + "] 100%  667 B/s  0:00 left"},
        {0, 0, 1.0, "[" + std::string(30, '#') + "] 100%  --- B/s  -:-- left"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(nax::progress_line(c.done, c.total, c.seconds), c.line) << c.done << " of " << c.total;
}

// `nax pack` with standard error on a pseudo-terminal: what it draws there.
std::string pack_on_terminal(const std::string& directory, const std::vector<std::string>& flags) {
    int master = -1, slave = -1;
    struct termios raw {};
    // Raw mode keeps the terminal from turning a line feed into CR LF, so the text read back is
    // what nax wrote.
    cfmakeraw(&raw);
    if (openpty(&master, &slave, nullptr, &raw, nullptr) != 0) throw std::runtime_error("openpty failed");
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_RDWR);
        // _exit leaves the child without running the exit handlers or flushing the buffers it
        // inherited from the test process.
        if (null < 0 || chdir(directory.c_str()) != 0) _exit(127);
        dup2(null, 0);
        dup2(null, 1);
        // Standard error alone is the terminal; input and output go to /dev/null, so nothing but
        // the bar and messages can be read back.
        dup2(slave, 2);
        close(master);
        close(slave);
        std::vector<std::string> all = {NAX_BINARY, "pack", "src", "-o", "GAME.EXE"};
        all.insert(all.end(), flags.begin(), flags.end());
        std::vector<char*> argv;
        for (std::string& a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(NAX_BINARY, argv.data());
        _exit(127);
    }
    // The parent's copy has to be closed, or the terminal would stay open after the child ends and
    // the read loop would never finish.
    close(slave);
    std::string out;
    char buffer[4096];
    // Once the last slave descriptor is closed, Linux makes read fail with EIO instead of
    // returning 0; the test for more than 0 ends the loop in both cases.
    for (ssize_t n; (n = read(master, buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<size_t>(n));
    close(master);
    int status = 0;
    waitpid(pid, &status, 0);
    return out;
}

TEST(PackProgress, ATerminalGetsTheBarUnlessQuiet) {
    test::TempDir dir;
    std::filesystem::create_directory(dir.file("src"));
    for (int i = 0; i < 40; ++i) test::write_file(dir.file("src/F" + std::to_string(i) + ".TXT"), std::string(5000, 'x'));
    const std::string shown = pack_on_terminal(dir.path(), {});
    // The carriage return before the bracket shows that the bar is redrawn from the start of its
    // row.
    EXPECT_NE(shown.find("\r[" + std::string(30, '#') + "] 100%"), std::string::npos) << shown;
    EXPECT_NE(shown.find(" left"), std::string::npos) << shown;
    EXPECT_EQ(pack_on_terminal(dir.path(), {"-q"}), "");
}

}  // namespace
