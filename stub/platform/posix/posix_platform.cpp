// The platform operations over POSIX, giving the stub core the results the
// DOS services would give.  The directory that is current when the run
// starts acts as the root of drive C:, paths use backslashes and name
// files without regard to case as DOS does, and keys come from the terminal
// in raw mode or, when standard input is not a terminal, one byte per key.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/posix/host_platform.h"

namespace {

constexpr uint8_t kEscape = 0x1B;
constexpr uint8_t kEscapeScan = 1;
constexpr uint16_t kDirectoryBufferBytes = 64;

HostOptions g_options;
std::string g_root;         // host directory that stands for "C:\"
std::string g_environment;  // the synthesized environment block
uint32_t g_free_paragraphs = 0;
bool g_program_block_resized = false;

char g_out[4096];
size_t g_out_used = 0;

void write_all(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n <= 0) return;
        data += n;
        size -= static_cast<size_t>(n);
    }
}

void put_out(char c) {
    if (g_out_used == sizeof g_out) host_flush_output();
    g_out[g_out_used++] = c;
}

// ASCII letters in upper case, as DOS stores and compares names.
std::string upper_case(std::string name) {
    for (char& c : name)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 0x20);
    return name;
}

// The name DOS makes of `name`: upper case, the part before the first dot
// cut to 8 characters and the extension to 3, a dot with no extension
// dropped.  False for a name DOS refuses: a second dot, a control
// character or one of " , ; = [ ] < > |.
bool dos_form(const std::string& name, std::string* form) {
    const size_t dot = name.find('.');
    if (dot != std::string::npos && name.find('.', dot + 1) != std::string::npos) return false;
    for (const char c : name)
        if (static_cast<uint8_t>(c) < 0x20 || strchr("\",;=[]<>|", c) != nullptr) return false;
    std::string base = name.substr(0, std::min<size_t>(dot, 8));
    if (dot != std::string::npos && dot + 1 < name.size()) base += '.' + name.substr(dot + 1, 3);
    *form = upper_case(base);
    return true;
}

// The names of one host directory by their upper-case form, the first in
// byte order where the host holds several.  Kept while the directory's
// modification time stays the same, so that a run over a folder of many
// files reads the folder once, not once per file; the run's own creations
// are added as it makes them.
struct Listing {
    dev_t device;
    ino_t inode;
    struct timespec modified;
    std::map<std::string, std::string> by_form;
};
std::vector<Listing> g_listings;

bool same_time(const struct timespec& a, const struct timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

Listing* find_listing(const struct stat& st) {
    for (Listing& l : g_listings)
        if (l.device == st.st_dev && l.inode == st.st_ino) return &l;
    return nullptr;
}

// The listing of `directory` (empty, or ending in '/'), read again when the
// directory has changed since; null when it cannot be read.
const Listing* listing_of(const std::string& directory) {
    const std::string path = directory.empty() ? "." : directory;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return nullptr;
    Listing* l = find_listing(st);
    if (l != nullptr && same_time(l->modified, st.st_mtim)) return l;
    DIR* d = ::opendir(path.c_str());
    if (d == nullptr) return nullptr;
    if (l == nullptr) {
        g_listings.push_back(Listing{st.st_dev, st.st_ino, {}, {}});
        l = &g_listings.back();
    }
    l->modified = st.st_mtim;
    l->by_form.clear();
    while (const dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        auto [it, added] = l->by_form.emplace(upper_case(name), name);
        if (!added && name < it->second) it->second = name;
    }
    ::closedir(d);
    return l;
}

// Adds the entry the run has just made at host path `path` to the listing
// of its directory, if that listing is up to date but for it.
void note_created(const std::string& path, const struct timespec& modified_before) {
    const size_t slash = path.rfind('/');
    const std::string directory = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    struct stat st {};
    if (::stat(directory.c_str(), &st) != 0) return;
    Listing* l = find_listing(st);
    if (l == nullptr || !same_time(l->modified, modified_before)) return;
    l->modified = st.st_mtim;
    l->by_form.emplace(upper_case(name), name);
}

// The modification time a listing of the directory of host path `path`
// holds, or zero.
struct timespec listed_time(const std::string& path) {
    const size_t slash = path.rfind('/');
    const std::string directory = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    struct stat st {};
    if (::stat(directory.c_str(), &st) != 0) return {};
    const Listing* l = find_listing(st);
    return l != nullptr ? l->modified : timespec{};
}

// The entry of the host directory `directory` (empty, or ending in '/')
// that DOS would reach by `name`.  DOS file names are case-blind: an entry
// whose name equals the DOS form of `name` in upper case is the one meant
// ("readme.txt" for README.TXT).  With none, the DOS form names the entry
// to be created.  A name that exists as it is wins, so that the host path
// of the stub's own file is kept.  False when DOS would refuse the name.
bool host_entry(const std::string& directory, const std::string& name, std::string* entry) {
    struct stat st {};
    if (name.empty() || name == "." || name == ".." || ::lstat((directory + name).c_str(), &st) == 0) {
        *entry = name;
        return true;
    }
    std::string form;
    if (!dos_form(name, &form)) return false;
    *entry = form;
    if (const Listing* l = listing_of(directory)) {
        const auto it = l->by_form.find(form);
        if (it != l->by_form.end()) *entry = it->second;
    }
    return true;
}

// The current directory from the root of the drive, without a leading
// separator, with '/' between names.  False when it lies outside the root.
bool current_directory(std::string* relative) {
    char cwd[4096];
    if (getcwd(cwd, sizeof cwd) == nullptr) return false;
    const std::string here = std::string(cwd) + '/';
    if (here.compare(0, g_root.size(), g_root) != 0) return false;
    *relative = here.substr(g_root.size());
    if (!relative->empty()) relative->pop_back();
    return true;
}

// DOSBox, the DOS the tests run on, finds no file or directory whose full
// path (from the root, without drive and leading backslash) has 80
// characters or more.
constexpr size_t kLongestFullPath = 79;

// The length of the full path DOS makes of `dos_path`: the current
// directory in front of a relative path, "." and ".." resolved, each name
// in its DOS form.
size_t full_path_length(const char* dos_path) {
    std::vector<std::string> names;
    auto add_names = [&names](const std::string& path) {
        size_t from = 0;
        while (from <= path.size()) {
            size_t to = path.find_first_of("\\/", from);
            if (to == std::string::npos) to = path.size();
            const std::string name = path.substr(from, to - from);
            std::string form;
            if (name == "..") {
                if (!names.empty()) names.pop_back();
            } else if (!name.empty() && name != ".") {
                names.push_back(dos_form(name, &form) ? form : name);
            }
            from = to + 1;
        }
    };
    std::string relative;
    if (dos_path[0] != '\\' && current_directory(&relative)) add_names(relative);
    add_names(dos_path);
    size_t length = 0;
    for (const std::string& name : names) length += name.size() + 1;
    return length == 0 ? 0 : length - 1;
}

// A DOS path as the host path it stands for, component by component.  A
// path with a '/' is a host path (the stub's own file, as `nax run` was
// given it), which DOS's length limit does not bind.  An empty path, one
// with a name DOS refuses and one too long for DOS give "", which names
// nothing.
std::string host_path(const char* dos_path) {
    if (strchr(dos_path, '/') == nullptr && full_path_length(dos_path) > kLongestFullPath) return "";
    std::string path;
    if (dos_path[0] == '\\') {
        path = g_root;
        ++dos_path;
    } else if (dos_path[0] == '/') {
        path = "/";
        ++dos_path;
    }
    for (const char* p = dos_path; *p != 0;) {
        const char* end = p;
        while (*end != 0 && *end != '\\' && *end != '/') ++end;
        std::string entry;
        if (!host_entry(path, std::string(p, end), &entry)) return "";
        path += entry;
        if (*end == 0) break;
        path += '/';
        p = end + 1;
    }
    return path;
}

// True when the last component of `dos_path` names a character device,
// which DOS reaches by its name with any extension and in any folder: the
// devices that every DOS has and DOSBox, the DOS the tests run on, has
// too, and the expanded-memory driver's that DOSBox installs.  DOS's own
// open and create refuse devices (dos_platform.cpp), so that a name from an
// archive never sends file data to one.
bool names_device(const char* dos_path) {
    const char* name = dos_path;
    for (const char* p = dos_path; *p != 0; ++p)
        if (*p == '\\' || *p == '/') name = p + 1;
    const std::string base = upper_case(std::string(name, strcspn(name, ".")));
    for (const char* device : {"CON", "PRN", "AUX", "NUL", "COM1", "COM2", "LPT1", "EMMXXXX0"})
        if (base == device) return true;
    return false;
}

bool is_directory(int fd) {
    struct stat st {};
    return fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
}

// One byte of standard input; false at its end.
bool read_input_byte(uint8_t* byte) {
    for (;;) {
        const ssize_t n = ::read(0, byte, 1);
        if (n == 1) return true;
        if (n == 0) return false;
    }
}

bool input_waiting(int milliseconds) {
    struct pollfd pfd {};
    pfd.fd = 0;
    pfd.events = POLLIN;
    return poll(&pfd, 1, milliseconds) > 0;
}

Key key_from_byte(uint8_t byte) {
    if (byte == kEscape) return {kEscape, kEscapeScan};
    if (byte == '\n') return {'\r', 0x1C};  // Enter
    return {byte, 0};
}

// A key from a terminal in raw mode.  An escape sequence (arrow and
// function keys) is one key without a character code, as on DOS.
Key read_terminal_key() {
    struct termios saved {};
    tcgetattr(0, &saved);
    struct termios raw = saved;
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    tcsetattr(0, TCSANOW, &raw);
    uint8_t byte = kEscape;
    Key key{kEscape, kEscapeScan};
    if (read_input_byte(&byte)) {
        key = key_from_byte(byte);
        if (byte == kEscape && input_waiting(30)) {
            key = {0, 0x48};
            while (input_waiting(5) && read_input_byte(&byte)) {
            }
        }
    }
    tcsetattr(0, TCSANOW, &saved);
    return key;
}

}  // namespace

void host_platform_init(const HostOptions& options) {
    g_options = options;
    char cwd[4096];
    g_root = getcwd(cwd, sizeof cwd) != nullptr ? cwd : ".";
    if (g_root.empty() || g_root.back() != '/') g_root += '/';
    g_free_paragraphs = options.free_paragraphs;
    g_program_block_resized = false;
    // One string, the empty one, the count 1 and the program's path.
    g_environment = std::string("PATH=C:\\", 9) + '\0' + std::string("\x01\x00", 2);
    g_environment += options.own_path != nullptr ? options.own_path : "";
    // The stub copies 128 bytes from the path on, as it finds them in
    // memory on DOS: pad the block so that the copy stays inside it.
    g_environment += std::string(128, '\0');
}

void host_write_output(const char* data, size_t size) {
    for (size_t i = 0; i < size; ++i) put_out(data[i]);
}

void host_flush_output() {
    write_all(1, g_out, g_out_used);
    g_out_used = 0;
}

// ---- far memory ------------------------------------------------------------

FarPtr far_add(FarPtr p, uint16_t bytes) { return FarPtr{p.address + bytes}; }
FarPtr far_from_near(void* p) { return FarPtr{static_cast<uint8_t*>(p)}; }
uint8_t far_get8(FarPtr p) { return *p.address; }
uint16_t far_get16(FarPtr p) { return static_cast<uint16_t>(p.address[0] | p.address[1] << 8); }
uint32_t far_get32(FarPtr p) {
    return p.address[0] | p.address[1] << 8 | p.address[2] << 16 | static_cast<uint32_t>(p.address[3]) << 24;
}
void far_copy_out(void* destination, FarPtr source, uint16_t count) { memcpy(destination, source.address, count); }
void far_copy_in(FarPtr destination, const void* source, uint16_t count) { memcpy(destination.address, source, count); }
void far_xor_in(FarPtr destination, const void* source, uint16_t count) {
    const uint8_t* from = static_cast<const uint8_t*>(source);
    for (uint16_t i = 0; i < count; ++i) destination.address[i] ^= from[i];
}
void far_xor_key(FarPtr buffer, uint16_t count, uint32_t rotated_key) {
    uint8_t key[4] = {static_cast<uint8_t>(rotated_key), static_cast<uint8_t>(rotated_key >> 8),
                      static_cast<uint8_t>(rotated_key >> 16), static_cast<uint8_t>(rotated_key >> 24)};
    for (uint16_t i = 0; i < count; ++i) buffer.address[i] ^= key[i & 3];
}

// ---- files -----------------------------------------------------------------

bool open_file(const char* path, Access access, FileHandle* handle) {
    if (names_device(path)) return false;
    const int fd = ::open(host_path(path).c_str(), access == Access::read_write ? O_RDWR : O_RDONLY);
    if (fd < 0) return false;
    if (is_directory(fd) || fd > 0xFFFF) {  // DOS opens no directory
        ::close(fd);
        return false;
    }
    *handle = static_cast<FileHandle>(fd);
    return true;
}

bool create_file(const char* path, uint8_t /*attributes*/, FileHandle* handle) {
    if (names_device(path)) return false;
    const std::string host = host_path(path);
    const struct timespec before = listed_time(host);
    const int fd = ::open(host.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0666);
    if (fd < 0) return false;
    note_created(host, before);
    if (fd > 0xFFFF) {
        ::close(fd);
        return false;
    }
    *handle = static_cast<FileHandle>(fd);
    return true;
}

void close_file(FileHandle handle) { ::close(handle); }

bool read_file(FileHandle handle, FarPtr buffer, uint16_t count, uint16_t* done) {
    size_t total = 0;
    while (total < count) {
        const ssize_t n = ::read(handle, buffer.address + total, count - total);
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
    size_t total = 0;
    while (total < count) {
        const ssize_t n = ::write(handle, buffer.address + total, count - total);
        if (n <= 0) {
            if (total > 0) break;
            return false;
        }
        total += static_cast<size_t>(n);
    }
    *done = static_cast<uint16_t>(total);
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

void delete_file(const char* path) { ::unlink(host_path(path).c_str()); }

void set_file_attributes(const char* path, uint8_t attributes) {
    // Only the read-only bit has a host counterpart.
    const std::string host = host_path(path);
    struct stat st {};
    if (::stat(host.c_str(), &st) != 0) return;
    const mode_t mode = (attributes & 0x01) ? (st.st_mode & ~0222) : (st.st_mode | S_IWUSR);
    ::chmod(host.c_str(), mode & 07777);
}

void set_file_time(FileHandle handle, uint16_t dos_time, uint16_t dos_date) {
    struct tm t {};
    t.tm_sec = (dos_time & 0x1F) * 2;
    t.tm_min = (dos_time >> 5) & 0x3F;
    t.tm_hour = dos_time >> 11;
    t.tm_mday = dos_date & 0x1F;
    t.tm_mon = ((dos_date >> 5) & 0x0F) - 1;
    t.tm_year = (dos_date >> 9) + 80;
    t.tm_isdst = -1;
    const time_t when = mktime(&t);
    if (when == static_cast<time_t>(-1)) return;
    struct timespec times[2] = {};
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = when;
    ::futimens(handle, times);
}

// ---- directories and drives ------------------------------------------------

bool make_directory(const char* path) {
    const std::string host = host_path(path);
    const struct timespec before = listed_time(host);
    if (::mkdir(host.c_str(), 0777) != 0) return false;
    note_created(host, before);
    return true;
}

bool change_directory(const char* path) { return ::chdir(host_path(path).c_str()) == 0; }

uint8_t get_current_drive() { return 2; }  // C:

bool get_current_directory(uint8_t /*drive*/, char* buffer) {
    buffer[0] = 0;
    std::string relative;
    if (!current_directory(&relative)) return false;
    if (relative.size() >= kDirectoryBufferBytes) return false;
    for (char& c : relative)
        if (c == '/') c = '\\';
    memcpy(buffer, relative.c_str(), relative.size() + 1);
    return true;
}

// ---- memory ------------------------------------------------------------------

bool resize_program_memory(uint16_t paragraphs) {
    if (paragraphs > g_free_paragraphs) return false;
    g_free_paragraphs -= paragraphs;
    g_program_block_resized = true;
    return true;
}

bool allocate_memory(uint16_t paragraphs, FarPtr* block) {
    if (paragraphs > g_free_paragraphs) return false;
    // The block's size stands in a header paragraph in front of it, so that
    // freeing gives its paragraphs back as DOS does; 16 bytes of slack
    // behind it, as word-wise callers may touch up to 3 bytes past the end.
    uint8_t* memory = static_cast<uint8_t*>(calloc(static_cast<size_t>(paragraphs) * 16 + 32, 1));
    if (memory == nullptr) return false;
    memcpy(memory, &paragraphs, sizeof paragraphs);
    g_free_paragraphs -= paragraphs;
    block->address = memory + 16;
    return true;
}

void free_memory(FarPtr block) {
    uint8_t* memory = block.address - 16;
    uint16_t paragraphs = 0;
    memcpy(&paragraphs, memory, sizeof paragraphs);
    g_free_paragraphs += paragraphs;
    free(memory);
}

FarPtr environment_block() { return FarPtr{reinterpret_cast<uint8_t*>(&g_environment[0])}; }

// ---- console, keyboard, process ------------------------------------------------

void print_string(const char* text) {
    for (; *text != '$'; ++text) host_console_byte(static_cast<uint8_t>(*text));
}

void print_char(char c) { host_console_byte(static_cast<uint8_t>(c)); }

Key read_key() {
    host_flush_output();
    if (isatty(0)) return read_terminal_key();
    uint8_t byte = 0;
    // At the end of input every key is Esc: nothing is overwritten or
    // repaired by accident.
    if (!read_input_byte(&byte)) return {kEscape, kEscapeScan};
    return key_from_byte(byte);
}

void exit_program(uint8_t code) {
    host_flush_output();
    exit(code);
}
