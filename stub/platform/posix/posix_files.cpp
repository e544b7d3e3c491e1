// The file and directory operations over POSIX, on the host paths that
// host_names.cpp gives DOS paths.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <string>

#include "platform/dos_names.h"
#include "platform/platform.h"
#include "platform/posix/decode_ahead.h"
#include "platform/posix/host_break.h"
#include "platform/posix/host_names.h"
#include "platform/posix/host_sink.h"
#include "platform/posix/host_time.h"

namespace {

constexpr uint16_t kDirectoryBufferBytes = 64;

bool is_directory(int fd) {
    struct stat st {};
    return fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
}

// DOS's own open and create refuse devices (dos_platform.cpp), so that a
// name from an archive never sends file data to one.  The rule binds the
// DOS paths the core makes, not the host path of the stub's own file.
bool names_device(const HostPath& p, const char* path) { return p.dos && dos_names_device(path); }

// DOS's files hold no pipes, sockets or device nodes: a host entry that is
// one is neither opened nor created over (opening a pipe would wait, and
// data written would go to the device).  Nor has a DOS file a second name:
// a file with another link, which may lie outside the start folder, is not
// created over either (`creating`), since its other names would change with
// it.  Nor does DOS create over a read-only file: a file without its
// owner's write bit, which is the read-only attribute here (see
// set_file_attributes), is refused to root as well.  Like the device names,
// this binds the DOS paths only.
bool names_special(const HostPath& p, bool creating) {
    if (!p.dos || p.absent) return false;
    const int fd = open_host_path(p, O_PATH);
    if (fd < 0) return false;
    struct stat st {};
    const bool special = ::fstat(fd, &st) != 0 || (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) ||
                         (creating && S_ISREG(st.st_mode) && (st.st_nlink > 1 || (st.st_mode & S_IWUSR) == 0));
    ::close(fd);
    return special;
}

bool hand_out(int fd, FileHandle* handle) {
    if (fd > 0xFFFF) {
        ::close(fd);
        return false;
    }
    *handle = static_cast<FileHandle>(fd);
    return true;
}

}  // namespace

// ---- files -----------------------------------------------------------------

bool open_file(const char* path, Access access, FileHandle* handle) {
    // Only the recovery record's repair opens a file for writing, and what
    // was decoded early may hold the bytes it replaces.
    if (access == Access::read_write) decode_ahead_forget();
    const HostPath p = host_path(path);
    if (names_device(p, path)) return false;
    if (host_sink_active()) return sink_open(path, access, handle);
    if (p.absent) {
        keep_absent_path(path, p);
        return false;
    }
    if (names_special(p, false)) return false;
    const int fd = open_host_path(p, access == Access::read_write ? O_RDWR : O_RDONLY);
    if (fd < 0) return false;
    if (is_directory(fd)) {  // DOS opens no directory
        ::close(fd);
        return false;
    }
    return hand_out(fd, handle);
}

bool create_file(const char* path, uint8_t /*attributes*/, FileHandle* handle) {
    const HostPath p = host_path(path);
    // A name DOS refuses is refused by the sink's runs as well.
    if (!p.found || names_device(p, path)) return false;
    if (host_sink_active()) return sink_create(path, handle);
    if (names_special(p, true)) return false;
    const struct timespec before = listed_time(p);
    const int fd = open_host_path(p, O_RDWR | O_CREAT | O_TRUNC, 0666);
    if (fd < 0) return false;
    note_created(p, before);
    return hand_out(fd, handle);
}

bool file_identity(const char* path, char* identity) {
    const int fd = open_host_path(host_path(path), O_PATH);
    if (fd < 0) return false;
    struct stat st {};
    const bool known = ::fstat(fd, &st) == 0;
    ::close(fd);
    if (known)
        snprintf(identity, kFileIdentityBytes, "%llx:%llx", static_cast<unsigned long long>(st.st_dev),
                 static_cast<unsigned long long>(st.st_ino));
    return known;
}

void close_file(FileHandle handle) {
    if (host_sink_active()) return sink_close(handle);
    ::close(handle);
}

bool read_file(FileHandle handle, FarPtr buffer, uint16_t count, uint16_t* done) {
    size_t total = 0;
    while (total < count) {
        const ssize_t n = ::read(handle, buffer.address + total, count - total);
        if (n < 0 && errno == EINTR) {
            host_check_break();
            continue;
        }
        if (n < 0) {
            if (total > 0) break;
            return false;
        }
        if (n == 0) break;
        total += static_cast<size_t>(n);
    }
    *done = static_cast<uint16_t>(total);
    return true;
}

bool write_file(FileHandle handle, FarPtr buffer, uint16_t count, uint16_t* done) {
    host_check_break();
    if (host_sink_active()) return sink_write(handle, buffer, count, done);
    size_t total = 0;
    while (total < count) {
        const ssize_t n = ::write(handle, buffer.address + total, count - total);
        if (n < 0 && errno == EINTR) {
            host_check_break();
            continue;
        }
        if (n <= 0) {
            if (total > 0) break;
            return false;
        }
        total += static_cast<size_t>(n);
    }
    *done = static_cast<uint16_t>(total);
    return true;
}

bool read_file_at(FileHandle handle, uint32_t at, FarPtr buffer, uint16_t count) {
    size_t total = 0;
    while (total < count) {
        const ssize_t n = ::pread(handle, buffer.address + total, count - total, static_cast<off_t>(at) + total);
        if (n <= 0) return false;
        total += static_cast<size_t>(n);
    }
    return true;
}

bool seek_file(FileHandle handle, int32_t offset, SeekOrigin origin, uint32_t* position) {
    const int whence = origin == SeekOrigin::start ? SEEK_SET : origin == SeekOrigin::current ? SEEK_CUR : SEEK_END;
    // DOS takes the offset from the start as an unsigned 32-bit value.
    const off_t where = origin == SeekOrigin::start ? static_cast<off_t>(static_cast<uint32_t>(offset)) : offset;
    const off_t result = ::lseek(handle, where, whence);
    if (result < 0 || result > 0xFFFFFFFFLL) return false;
    *position = static_cast<uint32_t>(result);
    return true;
}

void delete_file(const char* path) {
    if (host_sink_active()) return sink_delete(path);
    std::string name;
    const int folder = open_parent(host_path(path), &name);
    if (folder < 0) return;
    ::unlinkat(folder, name.c_str(), 0);
    ::close(folder);
}

void set_file_attributes(const char* path, uint8_t attributes) {
    if (host_sink_active()) return;
    // Only the read-only bit has a host counterpart.
    const int fd = open_host_path(host_path(path), O_RDONLY | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return;
    struct stat st {};
    if (::fstat(fd, &st) == 0) {
        const mode_t mode = (attributes & 0x01) ? (st.st_mode & ~0222) : (st.st_mode | S_IWUSR);
        ::fchmod(fd, mode & 07777);
    }
    ::close(fd);
}

void set_file_time(FileHandle handle, uint16_t dos_time, uint16_t dos_date) {
    if (sink_output(handle)) return;
    time_t when;
    if (!local_dos_time(dos_time, dos_date, &when)) return;
    struct timespec times[2] = {};
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = when;
    ::futimens(handle, times);
}

// ---- directories and drives ------------------------------------------------

bool make_directory(const char* path) {
    if (host_sink_active()) return false;
    const HostPath p = host_path(path);
    std::string name;
    const int folder = open_parent(p, &name);
    if (folder < 0) return false;
    const struct timespec before = listed_time(p);
    const bool made = ::mkdirat(folder, name.c_str(), 0777) == 0;
    ::close(folder);
    if (made) note_created(p, before);
    return made;
}

bool change_directory(const char* path) { return !host_sink_active() && enter_directory(host_path(path)); }

uint8_t get_current_drive() { return 2; }  // C:

bool get_current_directory(uint8_t /*drive*/, char* buffer) {
    buffer[0] = 0;
    const std::string current = current_dos_directory();
    if (current.size() >= kDirectoryBufferBytes) return false;
    memcpy(buffer, current.c_str(), current.size() + 1);
    return true;
}
