#include "platform/posix/host_sink.h"

#include <errno.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/mman.h>
#include <unistd.h>

#include <map>

#include "ansi/cp437.h"
#include "platform/messages.h"
#include "platform/posix/host_break.h"
#include "platform/posix/host_names.h"
#include "startup/archive_format.h"

namespace {

HostSink g_sink = HostSink::disk;
// Standard output is a terminal: a file's bytes are shown as DOS shows them
// instead of going to it as they are, where ESC and the other control bytes
// of a hostile file would drive the terminal.
bool g_to_terminal = false;
std::string g_own_path;
// Work file name (upper case) -> its memory file, kept open for the run.
std::map<std::string, int> g_work_files;
// Output handle -> its entry in g_entries.
std::map<FileHandle, size_t> g_outputs;
std::vector<SinkEntry> g_entries;
SinkRecovery g_recovery = SinkRecovery::none;

bool is_work_file(const char* path) {
    return strcasecmp(path, kDirectoryFileName) == 0 || strcasecmp(path, kPrefixStoreName) == 0;
}

bool hand_out(int fd, FileHandle* handle) {
    if (fd < 0) return false;
    if (fd > 0xFFFF) {
        ::close(fd);
        return false;
    }
    *handle = static_cast<FileHandle>(fd);
    return true;
}

// A second open of a memory file, with a position of its own as a DOS open
// has.
int reopen(int fd, int flags) { return ::open(("/proc/self/fd/" + std::to_string(fd)).c_str(), flags); }

// The stub's text up to its '$'.
bool message_is(const char* text, const char* message) {
    for (; *message != '$'; ++text, ++message)
        if (*text != *message) return false;
    return *text == '$';
}

// Writes `count` bytes to `fd`; the number written, which is short only
// when a write failed or a signal ended the wait.
size_t write_out(int fd, const uint8_t* bytes, size_t count) {
    size_t total = 0;
    while (total < count) {
        // Standard output may be a pipe nobody reads: once a signal has
        // broken off the wait it ends the run, and the rest is not waited
        // for again.
        if (total > 0 && host_break_pending()) break;
        const ssize_t n = ::write(fd, bytes + total, count - total);
        if (n < 0 && errno == EINTR && !host_break_pending()) continue;
        if (n <= 0) break;
        total += static_cast<size_t>(n);
    }
    return total;
}

// The bytes as a text file reads under DOS (cp437_text_utf8).  Returns how
// many of the bytes were shown whole.
size_t write_shown(int fd, const uint8_t* bytes, size_t count) {
    std::string shown;
    std::vector<size_t> ends;  // the end of each byte's glyph in `shown`
    shown.reserve(count * 3);
    ends.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        char glyph[3];
        shown.append(glyph, cp437_text_utf8(bytes[i], glyph));
        ends.push_back(shown.size());
    }
    const size_t written = write_out(fd, reinterpret_cast<const uint8_t*>(shown.data()), shown.size());
    size_t whole = 0;
    while (whole < count && ends[whole] <= written) ++whole;
    return whole;
}

}  // namespace

void host_sink_init(HostSink sink, const char* own_path) {
    g_sink = sink;
    g_to_terminal = sink == HostSink::to_stdout && ::isatty(1) == 1;
    g_own_path = own_path != nullptr ? own_path : "";
}

bool host_sink_active() { return g_sink != HostSink::disk; }

bool sink_open(const char* path, Access access, FileHandle* handle) {
    const int flags = access == Access::read_write ? O_RDWR : O_RDONLY;
    if (is_work_file(path)) {
        const auto it = g_work_files.find(dos_upper_case(path));
        return it != g_work_files.end() && hand_out(reopen(it->second, flags), handle);
    }
    if (access == Access::read_only && path == g_own_path) return hand_out(::open(path, O_RDONLY), handle);
    return false;
}

bool sink_create(const char* path, FileHandle* handle) {
    if (is_work_file(path)) {
        const std::string name = dos_upper_case(path);
        const auto it = g_work_files.find(name);
        if (it != g_work_files.end()) {
            if (::ftruncate(it->second, 0) != 0) return false;
            return hand_out(reopen(it->second, O_RDWR), handle);
        }
        const int fd = memfd_create(name.c_str(), 0);
        if (fd < 0) return false;
        g_work_files[name] = fd;
        return hand_out(reopen(fd, O_RDWR), handle);
    }
    const int fd = g_sink == HostSink::to_stdout ? ::dup(1) : ::open("/dev/null", O_WRONLY);
    if (!hand_out(fd, handle)) return false;
    g_outputs[*handle] = g_entries.size();
    g_entries.push_back(SinkEntry{path});
    return true;
}

void sink_close(FileHandle handle) {
    const auto it = g_outputs.find(handle);
    if (it != g_outputs.end()) {
        g_entries[it->second].closed = true;
        g_outputs.erase(it);
    }
    ::close(handle);
}

bool sink_write(FileHandle handle, FarPtr buffer, uint16_t count, uint16_t* done) {
    const auto it = g_outputs.find(handle);
    const bool shown = g_to_terminal && it != g_outputs.end();
    const size_t total = shown ? write_shown(handle, buffer.address, count) : write_out(handle, buffer.address, count);
    if (total == 0 && count > 0) return false;
    *done = static_cast<uint16_t>(total);
    if (it != g_outputs.end()) g_entries[it->second].bytes += total;
    return true;
}

void sink_delete(const char* path) {
    const auto it = g_work_files.find(dos_upper_case(path));
    if (it == g_work_files.end()) {
        for (auto entry = g_entries.rbegin(); entry != g_entries.rend(); ++entry)
            if (entry->path == path) {
                entry->removed = true;
                break;
            }
        return;
    }
    ::close(it->second);
    g_work_files.erase(it);
}

bool sink_output(FileHandle handle) { return g_outputs.count(handle) != 0; }

const std::vector<SinkEntry>& sink_entries() { return g_entries; }

void sink_note_message(const char* text) {
    // The check of a file is printed once the file is closed, on its line.
    if (message_is(text, msg::crc_error) && !g_entries.empty()) g_entries.back().crc_error = true;
    // The record's own damage is told first; what its check found after.
    if (message_is(text, msg::drr_damaged)) g_recovery = SinkRecovery::record_damaged;
    if (g_recovery == SinkRecovery::record_damaged) return;
    if (message_is(text, msg::drr_ok)) g_recovery = SinkRecovery::intact;
    if (message_is(text, msg::bad_sectors)) g_recovery = SinkRecovery::bad_sectors;
    if (message_is(text, msg::bad_drr)) g_recovery = SinkRecovery::unusable;
}

SinkRecovery sink_recovery() { return g_recovery; }
