// Real signals to a running `nax run`: at the overwrite question, with the
// terminal in raw mode, and in the middle of a file.  The run must put the
// terminal mode back, remove its temporary files and the file it was
// writing, and exit with 128 + the signal's number.  A signal to `nax test`
// alone ends the run it checks with.  A closed pipe (SIGPIPE) ends a run as
// the other signals do, and a signal ends a run that waits on a full pipe.
// `nax pack` and `nax stream` ended by a signal leave
// neither their output nor its temporary file, `nax list` no part of a
// screen.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "run_archive_support.h"
#include "support/test_support.h"

namespace {

using Clock = std::chrono::steady_clock;

// An archive of one file of 256 MB of zeros: long enough to extract that a
// signal sent once the file has begun lands in its middle.
const std::string& big_archive() {
    static test::TempDir dir;
    static const std::string path = [] {
        EXPECT_EQ(mkdir(dir.file("src").c_str(), 0755), 0);
        const std::string big = dir.file("src/BIG.DAT");
        test::write_file(big, std::string());
        EXPECT_EQ(truncate(big.c_str(), 256 << 20), 0);
        const std::string command = "'" + std::string(NAX_BINARY) + "' pack -q --level 1 '" + dir.file("src") +
                                    "' -o '" + dir.file("BIG.EXE") + "'";
        EXPECT_EQ(std::system(command.c_str()), 0);
        return dir.file("BIG.EXE");
    }();
    return path;
}

off_t file_size(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

// One `nax run` of the big archive in `into`, standard input and output on
// a pseudo-terminal (or input from an empty file), while the test acts.
class TerminalRun {
public:
    TerminalRun(const test::TempDir& into, bool on_terminal) {
        if (openpty(&master_, &slave_, nullptr, nullptr, nullptr) != 0) throw std::runtime_error("openpty failed");
        tcgetattr(slave_, &before_);
        pid_ = fork();
        if (pid_ == 0) {
            setsid();
            ioctl(slave_, TIOCSCTTY, 0);
            const int in = on_terminal ? slave_ : open("/dev/null", O_RDONLY);
            if (in < 0 || chdir(into.path().c_str()) != 0) _exit(127);
            dup2(in, 0);
            dup2(slave_, 1);
            close(master_);
            execl(NAX_BINARY, NAX_BINARY, "run", big_archive().c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
    }
    ~TerminalRun() {
        if (pid_ > 0 && status_ < 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        close(master_);
        close(slave_);
    }
    TerminalRun(const TerminalRun&) = delete;
    TerminalRun& operator=(const TerminalRun&) = delete;

    // Reads the terminal until `text` has come; false after 20 seconds.
    bool wait_for(const std::string& text) {
        const auto end = Clock::now() + std::chrono::seconds(20);
        while (out_.find(text) == std::string::npos) {
            if (Clock::now() > end) return false;
            drain(50);
        }
        return true;
    }
    void drain(int milliseconds) {
        struct pollfd p = {master_, POLLIN, 0};
        if (poll(&p, 1, milliseconds) <= 0) return;
        char buffer[4096];
        const ssize_t n = read(master_, buffer, sizeof buffer);
        if (n > 0) out_.append(buffer, static_cast<size_t>(n));
    }
    // The exit code, 128 + the signal's number for a process killed by one.
    int finish() {
        int status = 0;
        while (waitpid(pid_, &status, WNOHANG) == 0) drain(10);
        drain(0);
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 256 + WTERMSIG(status);
        return status_;
    }
    pid_t pid() const { return pid_; }
    bool raw() const {
        struct termios now {};
        tcgetattr(slave_, &now);
        return (now.c_lflag & (ECHO | ICANON)) == 0;
    }
    bool mode_as_before() const {
        struct termios now {};
        tcgetattr(slave_, &now);
        return now.c_lflag == before_.c_lflag && now.c_iflag == before_.c_iflag && now.c_cc[VMIN] == before_.c_cc[VMIN];
    }
    const std::string& out() const { return out_; }

private:
    int master_ = -1;
    int slave_ = -1;
    pid_t pid_ = -1;
    int status_ = -1;
    struct termios before_ {};
    std::string out_;
};

TEST(BreakRun, SignalsRestoreTheTerminalAndLeaveNoFileBehind) {
    const struct {
        const char* what;
        int signal;
        bool at_prompt;  // else once BIG.DAT has begun
        bool on_terminal;
    } cases[] = {
        {"SIGINT at the overwrite question", SIGINT, true, true},
        {"SIGTERM at the overwrite question", SIGTERM, true, true},
        {"SIGQUIT (Ctrl-\\) at the overwrite question", SIGQUIT, true, true},
        {"SIGINT in the middle of a file", SIGINT, false, true},
        {"SIGHUP in the middle of a file", SIGHUP, false, true},
        {"SIGTERM in the middle of a file, keys from a file", SIGTERM, false, false},
    };
    for (const auto& c : cases) {
        test::TempDir into;
        if (c.at_prompt) test::write_file(into.file("BIG.DAT"), "old");
        TerminalRun run(into, c.on_terminal);
        if (c.at_prompt) {
            ASSERT_TRUE(run.wait_for("File exists, overwrite? (Y/N/A)")) << c.what << "\n" << run.out();
            // The question is on the screen before the key is waited for.
            const auto end = Clock::now() + std::chrono::seconds(20);
            while (!run.raw() && Clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            ASSERT_TRUE(run.raw()) << c.what;
        } else {
            const auto end = Clock::now() + std::chrono::seconds(20);
            while (file_size(into.file("BIG.DAT")) <= 0 && Clock::now() < end) {
            }
            ASSERT_GT(file_size(into.file("BIG.DAT")), 0) << c.what;
        }
        // Stopped, the run cannot end before the signal is there.
        kill(run.pid(), SIGSTOP);
        kill(run.pid(), c.signal);
        kill(run.pid(), SIGCONT);
        EXPECT_EQ(run.finish(), 128 + c.signal) << c.what << "\n" << run.out();
        EXPECT_TRUE(run.mode_as_before()) << c.what;
        // At the question the file is the user's and stays; in the middle
        // it is the run's, incomplete, and goes.
        const std::vector<std::string> left =
            c.at_prompt ? std::vector<std::string>{"BIG.DAT"} : std::vector<std::string>{};
        EXPECT_EQ(test::list_tree(into.path()), left) << c.what;
        if (c.at_prompt) {
            EXPECT_EQ(test::read_text(into.file("BIG.DAT")), "old") << c.what;
        }
    }
}

// SIGTERM to `nax test` while its run checks the big archive.  The run is
// held stopped while the signal ends nax test, so that it cannot finish
// first; let go, it must end at once rather than check on and print "OK".
TEST(BreakRun, SignalToNaxTestEndsItsRun) {
    const std::string archive = big_archive();
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    const pid_t test_pid = fork();
    if (test_pid == 0) {
        dup2(out[1], 1);
        close(out[0]);
        execl(NAX_BINARY, NAX_BINARY, "test", archive.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(out[1]);
    // The run is nax test's child.
    const std::string children =
        "/proc/" + std::to_string(test_pid) + "/task/" + std::to_string(test_pid) + "/children";
    pid_t run = 0;
    for (const auto end = Clock::now() + std::chrono::seconds(20); run == 0 && Clock::now() < end;) {
        run = std::atoi(test::read_text(children).c_str());
        if (run == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    ASSERT_NE(run, 0) << "nax test started no run";
    ASSERT_EQ(kill(run, SIGSTOP), 0);
    ASSERT_EQ(kill(test_pid, SIGTERM), 0);
    int status = 0;
    ASSERT_EQ(waitpid(test_pid, &status, 0), test_pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
    const auto let_go = Clock::now();
    ASSERT_EQ(kill(run, SIGCONT), 0);
    // The report, until the run closes its end.
    std::string report;
    char buffer[4096];
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) report.append(buffer, static_cast<size_t>(n));
    close(out[0]);
    EXPECT_LT(Clock::now() - let_go, std::chrono::seconds(5));
    // Stopped before its handlers were set up, the run ends without a
    // report; after, with one that says why.
    if (report.find("result:") != std::string::npos) {
        EXPECT_NE(report.find("result: stopped by a signal (exit code 143)"), std::string::npos) << report;
    }
    EXPECT_EQ(report.find("result: OK"), std::string::npos) << report;
}

// `nax run GAME.EXE | head -1`: the transcript's reader has gone when the
// run first writes to it, in the middle of the files; the run ends with
// 128 + SIGPIPE.  `nax run GAME.EXE | less`, paused: the run waits on the
// full pipe when SIGTERM comes (with -p, the files' bytes do), and must end
// at once with 128 + SIGTERM rather than wait on.  Either way it keeps the
// files it completed whole, and leaves no temporary file and not the file
// it was writing.
TEST(BreakRun, ARunWritingToAPipeEndsByTheSignal) {
    std::vector<test::Item> items;
    std::string content(20000, 0);
    for (int i = 0; i < 300; ++i) {
        for (size_t k = 0; k < content.size(); ++k) content[k] = static_cast<char>((k * 7 + i) % 251);
        items.push_back(test::file("F" + std::to_string(i), content));
    }
    test::TempDir home;
    test::write_file(home.file("GAME.EXE"), test::sfx(test::make_archive(items)));
    const struct {
        const char* what;
        const char* option;
        bool reader_gone;  // else: a reader that reads nothing, and SIGTERM
        int exit_code;
    } cases[] = {
        {"the transcript's reader gone", "-o", true, 128 + SIGPIPE},
        {"the files' reader gone (-p)", "-p", true, 128 + SIGPIPE},
        {"SIGTERM while the transcript waits on a full pipe", "-o", false, 128 + SIGTERM},
        {"SIGTERM while the files' bytes wait on a full pipe (-p)", "-p", false, 128 + SIGTERM},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir into;
        int out[2];
        ASSERT_EQ(pipe(out), 0);
        ASSERT_GT(fcntl(out[0], F_SETPIPE_SZ, 4096), 0);
        const pid_t pid = fork();
        if (pid == 0) {
            const int in = open("/dev/null", O_RDWR);
            if (in < 0 || chdir(into.path().c_str()) != 0) _exit(127);
            dup2(in, 0);
            dup2(out[1], 1);
            dup2(in, 2);
            close(out[0]);
            const std::string game = home.file("GAME.EXE");
            execl(NAX_BINARY, NAX_BINARY, "run", c.option, game.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        close(out[1]);
        if (c.reader_gone) {
            close(out[0]);
        } else {
            // Full: the run waits in its write.
            int queued = 0;
            for (const auto end = Clock::now() + std::chrono::seconds(20);
                 queued < 4096 && Clock::now() < end && ioctl(out[0], FIONREAD, &queued) == 0;)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            ASSERT_EQ(queued, 4096);
            kill(pid, SIGTERM);
        }
        int status = 0;
        pid_t ended = 0;
        for (const auto end = Clock::now() + std::chrono::seconds(10);
             (ended = waitpid(pid, &status, WNOHANG)) == 0 && Clock::now() < end;)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_NE(ended, 0) << "still running 10 s on";
        if (!c.reader_gone) close(out[0]);
        if (ended == 0) ended = waitpid(pid, &status, 0);
        ASSERT_EQ(ended, pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == c.exit_code)
            << (WIFEXITED(status) ? WEXITSTATUS(status) : 256 + WTERMSIG(status));
        const std::vector<std::string> left = test::list_tree(into.path());
        if (c.option == std::string("-p")) {
            EXPECT_TRUE(left.empty());
        } else {
            EXPECT_LT(left.size(), items.size());
        }
        for (const std::string& name : left) {
            ASSERT_EQ(name.find(".TM~"), std::string::npos) << "left behind: " << name;
            const size_t i = static_cast<size_t>(std::atoi(name.c_str() + 1));
            EXPECT_TRUE(test::read_text(into.file(name)) == items[i].content) << "incomplete: " << name;
        }
    }
}

// Whether `pid`, stopped, holds a file in `folder` open: a write there has
// begun and not ended.
bool writes_into(pid_t pid, const std::string& folder) {
    std::error_code error;
    for (const auto& fd : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
        std::error_code unread;
        const std::filesystem::path target = std::filesystem::read_symlink(fd.path(), unread);
        if (!unread && target.parent_path() == folder) return true;
    }
    return false;
}

// Whether `bytes` end as a PNG file does, with its IEND chunk.
bool whole_png(const std::string& bytes) {
    static const std::string kEnd("IEND\xAE\x42\x60\x82", 8);
    return bytes.size() > kEnd.size() && bytes.compare(bytes.size() - kEnd.size(), kEnd.size(), kEnd) == 0;
}

// The signal reaches nax pack -9 and nax stream compress -9 of 24 MB, and
// nax list saving 200 screens, stopped while it has a file open in its
// output folder: each must end by that signal and leave its output folder
// as it was (empty) or with whole screens only.
TEST(BreakRun, SignalsWhileWritingLeaveNoPartFile) {
    test::TempDir source;
    ASSERT_EQ(mkdir(source.file("src").c_str(), 0755), 0);
    std::string data(24 << 20, 0);
    uint32_t x = 1;
    for (char& c : data) c = static_cast<char>((x = x * 1103515245 + 12345) >> 24);
    test::write_file(source.file("src/DATA.BIN"), data);
    test::write_file(source.file("screen.bin"), data.substr(0, 4000));
    std::vector<std::string> pack_screens = {"pack", "-q", source.file("src"), "-o", source.file("M.EXE"), "-1"};
    for (int i = 0; i < 200; ++i) pack_screens.insert(pack_screens.end(), {"--screen", source.file("screen.bin")});
    ASSERT_EQ(test::run_nax(pack_screens, source.path()).exit_code, 0);
    const struct {
        const char* what;
        int signal;
        std::vector<std::string> args;  // OUT: the output in the folder watched
        bool screens;                   // whole screens may stay
    } cases[] = {
        {"SIGINT to nax pack", SIGINT, {"pack", "-q", "-9", "-j", "1", source.file("src"), "-o", "OUT"}, false},
        {"SIGTERM to nax pack", SIGTERM, {"pack", "-q", "-9", source.file("src"), "-o", "OUT"}, false},
        {"SIGHUP to nax pack with a list of names",
         SIGHUP,
         {"pack", "-q", "-9", source.file("src"), "-o", "OUT", "--names", "NAMES"},
         false},
        {"SIGPIPE to nax pack", SIGPIPE, {"pack", "-q", "-9", source.file("src"), "-o", "OUT"}, false},
        {"SIGTERM to nax stream", SIGTERM, {"stream", "compress", "-9", source.file("src/DATA.BIN"), "OUT"}, false},
        {"SIGQUIT to nax stream", SIGQUIT, {"stream", "compress", "-9", source.file("src/DATA.BIN"), "OUT"}, false},
        {"SIGINT to nax list --save-screens", SIGINT, {"list", "--save-screens", ".", source.file("M.EXE")}, true},
        {"SIGPIPE to nax list --save-screens", SIGPIPE, {"list", "--save-screens", ".", source.file("M.EXE")}, true},
    };
    for (const auto& c : cases) {
        test::TempDir into;
        const std::string folder = std::filesystem::canonical(into.path()).string();
        const pid_t pid = fork();
        if (pid == 0) {
            const int null = open("/dev/null", O_WRONLY);
            if (null < 0 || chdir(into.path().c_str()) != 0) _exit(127);
            dup2(null, 1);
            // SIGQUIT's default action dumps core, which would land in the
            // folder watched.
            const struct rlimit no_core {};
            setrlimit(RLIMIT_CORE, &no_core);
            std::vector<std::string> copy = c.args;
            std::vector<char*> argv = {const_cast<char*>(NAX_BINARY)};
            for (std::string& a : copy) argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(NAX_BINARY, argv.data());
            _exit(127);
        }
        // Stopped and looked at until it is caught writing; the signal is
        // then waiting when it goes on.
        bool writing = false, ended = false;
        int status = 0;
        for (const auto end = Clock::now() + std::chrono::seconds(20); !writing && !ended && Clock::now() < end;) {
            kill(pid, SIGSTOP);
            ASSERT_EQ(waitpid(pid, &status, WUNTRACED), pid);
            ended = !WIFSTOPPED(status);
            if (ended) break;
            writing = writes_into(pid, folder);
            if (writing) kill(pid, c.signal);
            kill(pid, SIGCONT);
            if (!writing) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_TRUE(writing) << c.what << ": not caught writing";
        if (!ended) {
            ASSERT_EQ(waitpid(pid, &status, 0), pid);
        }
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal)
            << c.what << ": " << (WIFEXITED(status) ? WEXITSTATUS(status) : 256 + WTERMSIG(status));
        const std::vector<std::string> left = test::list_tree(into.path());
        if (!c.screens) {
            EXPECT_EQ(left, std::vector<std::string>{}) << c.what;
        }
        EXPECT_LT(left.size(), 200u) << c.what;
        for (const std::string& name : left) {
            EXPECT_EQ(name.rfind("M-screen-", 0), 0u) << c.what << ": left behind: " << name;
            EXPECT_EQ(name.substr(name.size() - 4), ".png") << c.what << ": left behind: " << name;
            EXPECT_TRUE(whole_png(test::read_text(into.file(name)))) << c.what << ": part of " << name;
        }
    }
}

}  // namespace
