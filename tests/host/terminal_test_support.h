// Running nax with standard output on a pseudo-terminal.
#pragma once

#include <fcntl.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "trailer_test_support.h"

namespace test {

struct TerminalRun {
    std::string out;  // what reached the terminal
    int exit_code = -1;
};

// Runs nax with `args` in `dir`, with standard output on an 80x25
// pseudo-terminal (output post-processing off, so bytes arrive as written)
// and keys from `keys` on standard input; standard error goes to the file
// "stderr" in `dir`.
inline TerminalRun run_nax_on_terminal(const test::TempDir& dir, std::vector<std::string> args,
                                       const std::string& keys) {
    test::write_file(dir.file("keys"), keys);
    int master = -1;
    int slave = -1;
    struct termios raw {};
    cfmakeraw(&raw);
    struct winsize size {};
    size.ws_col = 80;
    size.ws_row = 25;
    if (openpty(&master, &slave, nullptr, &raw, &size) != 0) throw std::runtime_error("openpty failed");
    args.insert(args.begin(), NAX_BINARY);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        const int in = open(dir.file("keys").c_str(), O_RDONLY);
        const int err = open(dir.file("stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || err < 0 || chdir(dir.path().c_str()) != 0) _exit(127);
        dup2(in, 0);
        dup2(err, 2);
        dup2(slave, 1);
        close(master);
        close(slave);
        execv(NAX_BINARY, argv.data());
        _exit(127);
    }
    close(slave);
    TerminalRun run;
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(master, buffer, sizeof buffer);
        if (n <= 0) break;  // EIO once the child has closed the terminal
        run.out.append(buffer, static_cast<size_t>(n));
    }
    close(master);
    int status = 0;
    waitpid(pid, &status, 0);
    run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// `nax run GAME.EXE` (with `options` behind it) on the terminal, GAME.EXE
// being `sfx`.
inline std::string run_on_terminal(const test::TempDir& dir, const Sfx& sfx, const std::string& keys,
                                   const std::vector<std::string>& options = {}) {
    test::write_file(dir.file("GAME.EXE"), sfx.file);
    std::vector<std::string> args = {"run", "GAME.EXE"};
    args.insert(args.end(), options.begin(), options.end());
    return run_nax_on_terminal(dir, args, keys).out;
}

inline std::string between(const std::string& text, const std::string& from, const std::string& to) {
    const size_t start = text.find(from);
    if (start == std::string::npos) return "<" + from + " missing>";
    const size_t end = text.find(to, start + from.size());
    return text.substr(start + from.size(), end == std::string::npos ? std::string::npos : end - start - from.size());
}

}  // namespace test
