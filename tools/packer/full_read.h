// Reading a file descriptor until a count is in or the file ends, through
// the reads that a signal or a pipe cuts short.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>

namespace nax {

// Reads `count` bytes into `out`, at `offset` (pread) or, for a negative
// offset, at the file position; stops early only where the file ends.
// The number read, or -1 with errno set.
inline ssize_t read_full(int fd, uint8_t* out, size_t count, off_t offset = -1) {
    size_t done = 0;
    while (done < count) {
        const ssize_t n = offset < 0 ? ::read(fd, out + done, count - done)
                                     : ::pread(fd, out + done, count - done, offset + static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        if (n == 0) break;
        done += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(done);
}

}  // namespace nax
