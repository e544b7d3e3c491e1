/*
 * Writes a file under a temporary name beside its destination and renames it into place once it is
 * complete. The constructor checks the destination and opens the temporary file, append and
 * write_at fill it, and commit flushes it to disk and renames it. fd_ carries the state: while it
 * is open the destructor still has a file to remove, and commit sets it to -1 to take over the
 * cleanup itself. write_atomically runs the whole sequence and turns runtime errors into an error
 * text.
 */
#include "nax/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "nax/pending_files.h"

namespace nax {

AtomicOutput::AtomicOutput(const std::string& output) : output_(output), temp_(output + ".XXXXXX") {
    const std::string refusal = host_output_refusal(output);
    if (!refusal.empty()) throw std::runtime_error(refusal);
    fd_ = make_pending_file(temp_.data());
    if (fd_ < 0) throw std::runtime_error("cannot create a file beside '" + output + "': " + std::strerror(errno));
}

AtomicOutput::~AtomicOutput() {
    if (fd_ < 0) return;
    ::close(fd_);
    ::unlink(temp_.c_str());
    forget_pending_file(temp_.c_str());
}

void AtomicOutput::fail(const char* what) const {
    throw std::runtime_error(std::string("cannot ") + what + " '" + output_ + "': " + std::strerror(errno));
}

void AtomicOutput::append(const uint8_t* data, size_t count) {
    write_at(size_, data, count);
    size_ += count;
}

void AtomicOutput::write_at(uint64_t offset, const uint8_t* data, size_t count) {
    while (count > 0) {
        const ssize_t n = ::pwrite(fd_, data, count, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        // pwrite may take just part of the data, hence the loop; a result of 0 sets no errno, so a
        // reason is supplied for fail's message.
        if (n <= 0) {
            if (n == 0) errno = ENOSPC;
            fail("write");
        }
        data += n;
        count -= static_cast<size_t>(n);
        offset += static_cast<uint64_t>(n);
    }
}

void AtomicOutput::read_at(uint64_t offset, uint8_t* out, size_t count) const {
    while (count > 0) {
        const ssize_t n = ::pread(fd_, out, count, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO;  // shorter than what was written
            fail("read back");
        }
        out += n;
        count -= static_cast<size_t>(n);
        offset += static_cast<uint64_t>(n);
    }
}

bool AtomicOutput::commit(std::string& error) {
    // mkstemp makes the file private; give it the mode a new file gets.
    const mode_t mask = umask(0);
    // umask can be read only by setting it, so it is 0 for a moment and put back at once. With 022
    // the file gets 0666 & ~022 = 0644.
    umask(mask);
    const bool written = fchmod(fd_, 0666 & ~mask) == 0 && fsync(fd_) == 0;
    // close may overwrite errno, so the reason a failed fchmod or fsync left is kept first.
    const int saved = errno;
    const bool closed = ::close(fd_) == 0;
    fd_ = -1;
    if (!written || !closed) {
        error = "cannot write '" + output_ + "': " + std::strerror(written ? errno : saved);
        ::unlink(temp_.c_str());
        forget_pending_file(temp_.c_str());
        return false;
    }
    const bool renamed = std::rename(temp_.c_str(), output_.c_str()) == 0;
    if (!renamed) {
        error = "cannot write '" + output_ + "': " + std::strerror(errno);
        ::unlink(temp_.c_str());
    }
    forget_pending_file(temp_.c_str());
    return renamed;
}

bool write_atomically(const std::string& output, const std::vector<uint8_t>& bytes, std::string& error) {
    try {
        AtomicOutput file(output);
        file.append(bytes);
        return file.commit(error);
    } catch (const std::runtime_error& e) {
        error = e.what();
        return false;
    }
}

}  // namespace nax
