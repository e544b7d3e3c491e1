#include "nax/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace nax {

std::string output_refusal(const std::string& output) {
    struct stat st {};
    if (lstat(output.c_str(), &st) != 0) {
        if (errno == ENOENT) return "";
        return "cannot look at '" + output + "': " + std::strerror(errno);
    }
    const char* what = S_ISLNK(st.st_mode)        ? "a symbolic link"
                       : S_ISDIR(st.st_mode)      ? "a folder"
                       : S_ISFIFO(st.st_mode)     ? "a named pipe"
                       : S_ISCHR(st.st_mode)      ? "a character device"
                       : S_ISBLK(st.st_mode)      ? "a block device"
                       : S_ISSOCK(st.st_mode)     ? "a socket"
                       : !S_ISREG(st.st_mode)     ? "not a regular file"
                       : st.st_nlink > 1          ? "a file with other names (hard links)"
                       : (st.st_mode & 0222) == 0 ? "read-only"
                                                  : nullptr;
    if (what == nullptr) return "";
    return "'" + output + "' exists and is " + what + "; not replaced (remove it or choose another output)";
}

bool write_atomically(const std::string& output, const std::vector<uint8_t>& bytes, std::string& error) {
    error = output_refusal(output);
    if (!error.empty()) return false;
    std::string temp = output + ".XXXXXX";
    const int fd = mkstemp(temp.data());
    if (fd < 0) {
        error = "cannot create a file beside '" + output + "': " + std::strerror(errno);
        return false;
    }
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    const int write_errno = errno;
    // mkstemp makes the file private; give it the mode a new file gets.
    const mode_t mask = umask(0);
    umask(mask);
    const bool written = done == bytes.size() && fchmod(fd, 0666 & ~mask) == 0 && fsync(fd) == 0;
    const bool closed = ::close(fd) == 0;
    if (!written || !closed) {
        error = "cannot write '" + temp + "': " + std::strerror(done == bytes.size() ? errno : write_errno);
        ::unlink(temp.c_str());
        return false;
    }
    if (std::rename(temp.c_str(), output.c_str()) != 0) {
        error = "cannot write '" + output + "': " + std::strerror(errno);
        ::unlink(temp.c_str());
        return false;
    }
    return true;
}

}  // namespace nax
