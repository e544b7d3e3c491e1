// peak_memory REPORT PROGRAM [ARG]...
//
// Runs PROGRAM with the arguments, standard streams, folder and environment
// it is given, writes the largest resident set the program had, in KB, to
// the file REPORT, and exits as the program did (128 + the signal when a
// signal ended it).
//
// A test cannot take that figure from its own child: a forked child starts
// with all of the test process's resident pages, and the kernel carries that
// count over to the program it executes, so a test process that has grown to
// 300 MB sees every child peak at 300 MB or more.  This program is small
// when it forks, so the figure it reads is the program's own.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: peak_memory REPORT PROGRAM [ARG]...\n");
        return 127;
    }
    const pid_t pid = fork();
    if (pid < 0) return 127;
    if (pid == 0) {
        execv(argv[2], argv + 2);
        _exit(127);
    }
    int status = 0;
    struct rusage usage {};
    if (wait4(pid, &status, 0, &usage) != pid) return 127;
    std::FILE* report = std::fopen(argv[1], "w");
    if (report == nullptr || std::fprintf(report, "%ld\n", usage.ru_maxrss) < 0 || std::fclose(report) != 0)
        return 127;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
