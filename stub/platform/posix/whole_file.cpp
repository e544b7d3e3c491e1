/*
 * Puts a byte vector into a named file whole or not at all. The output path is first checked for
 * something that must not be replaced, then the bytes go to a temporary file beside it, which is
 * renamed over the path only once written, synced and closed. A failure before that leaves the old
 * file as it was.
 */
#include "platform/posix/whole_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// Writes all of `bytes` to `fd`; false with errno set.
bool write_all(int fd, const std::vector<uint8_t>& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A write of 0 bytes sets no errno, so one is supplied for the caller's message.
            if (n == 0) errno = ENOSPC;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

std::string host_output_refusal(const std::string& output) {
    struct stat st {};
    // lstat does not follow a symbolic link, so the link itself is seen and refused.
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

bool host_write_whole(const std::string& output, const std::vector<uint8_t>& bytes, std::string& error) {
    error = host_output_refusal(output);
    if (!error.empty()) return false;
    // The same folder keeps the rename within one file system; mkstemp fills in the X's in place.
    std::string temp = output + ".XXXXXX";
    const int fd = mkstemp(temp.data());
    if (fd < 0) {
        error = "cannot create a file beside '" + output + "': " + std::strerror(errno);
        return false;
    }
    // mkstemp makes the file private; give it the mode a new file gets.
    const mode_t mask = umask(0);
    umask(mask);
    // With a mask of 022 the mode becomes 0644.
    bool written = write_all(fd, bytes) && fchmod(fd, 0666 & ~mask) == 0 && fsync(fd) == 0;
    // Kept now, since close and unlink may change errno.
    int reason = errno;
    if (::close(fd) != 0 && written) {
        written = false;
        reason = errno;
    }
    if (written && std::rename(temp.c_str(), output.c_str()) == 0) return true;
    if (written) reason = errno;
    ::unlink(temp.c_str());
    error = "cannot write '" + output + "': " + std::strerror(reason);
    return false;
}
