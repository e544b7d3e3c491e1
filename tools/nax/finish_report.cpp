#include "nax/finish_report.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace nax {
namespace {

// The reason of the first flush that failed; 0 while none has, or when an
// automatic flush failed, whose reason stdio does not keep.
int g_reason = 0;

}  // namespace

void flush_report() {
    errno = 0;
    if (std::fflush(stdout) != 0 && g_reason == 0) g_reason = errno;
}

void put_report(const char* text) {
    errno = 0;
    if (std::fputs(text, stdout) == EOF && g_reason == 0) g_reason = errno;
}

int finish_report(const char* command, int code) {
    flush_report();
    if (!std::ferror(stdout)) return code;
    std::fprintf(stderr, "%s: cannot write standard output%s%s\n", command, g_reason != 0 ? ": " : "",
                 g_reason != 0 ? std::strerror(g_reason) : "");
    return code > kReportNotWritten ? code : kReportNotWritten;
}

}  // namespace nax
