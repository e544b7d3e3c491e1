// DOS paths as host paths.
//
// The folder that is current when the run starts stands for the root of
// drive C:, and a DOS path reaches the host entry DOS would reach there:
//
//   - the path is read as DOS reads it (dos_names.h): blanks dropped, parts
//     of dots climbing and stopping at the root, each name in its 8.3 form;
//     a path DOS refuses, or one whose full path is longer than DOS finds,
//     names nothing;
//   - names are case-blind: an entry of the host folder whose name in upper
//     case equals the DOS form is the one meant ("readme.txt" for
//     README.TXT), the first in byte order where several match; with none,
//     the DOS form names the entry to be created;
//   - nothing outside the root is reached: every DOS path is opened beneath
//     the root's descriptor (openat2 with RESOLVE_BENEATH), so that a
//     symbolic link is followed only while it stays inside; one that leads
//     out, or is absolute, makes the open fail as a name DOS cannot create
//     would.  The root itself may be reached through a link;
//   - a path with a '/' is a host path (the stub's own file, as `nax run`
//     was given it), which none of this binds.
//
// Each host folder's names are read once and kept while its modification
// time stays the same; the run's own creations are added as it makes them.
// A DOS path costs one fstatat per folder on its way (to see that the
// folder's listing is still current) and its open; a name the current
// listing lacks is known to be absent without an open, and the create that
// follows such a probe reuses its walk (keep_absent_path).
#include "platform/posix/host_names.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <map>
#include <vector>

#include "platform/dos_names.h"

namespace {

int g_root = -1;        // the root's folder, O_PATH
std::string g_current;  // the current folder from the root, host names, '/' between them
bool g_have_openat2 = true;

// The names of one host directory by their upper-case form, the first in
// byte order where the host holds several.
struct Listing {
    dev_t device;
    ino_t inode;
    struct timespec modified;
    std::map<std::string, std::string> by_form;
};
std::vector<Listing> g_listings;

// keep_absent_path's: the path as the core gave it, the folder current
// then, and what host_path made of it.
struct KeptPath {
    bool kept = false;
    std::string path;
    std::string current;
    HostPath found;
} g_kept;

bool same_time(const struct timespec& a, const struct timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

Listing* find_listing(const struct stat& st) {
    for (Listing& l : g_listings)
        if (l.device == st.st_dev && l.inode == st.st_ino) return &l;
    return nullptr;
}

// Without openat2: the path walked one name at a time from the root, no
// symbolic link followed.
int open_walking(const std::string& path, int flags, mode_t mode) {
    int dir = ::dup(g_root);
    size_t from = 0;
    while (dir >= 0) {
        const size_t slash = path.find('/', from);
        const std::string name = path.substr(from, slash == std::string::npos ? std::string::npos : slash - from);
        if (name == "..") {
            ::close(dir);
            errno = EXDEV;
            return -1;
        }
        const bool last = slash == std::string::npos;
        const int next = last ? ::openat(dir, name.c_str(), flags | O_NOFOLLOW, mode)
                              : ::openat(dir, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW);
        const int saved = errno;
        ::close(dir);
        errno = saved;
        if (last) return next;
        dir = next;
        from = slash + 1;
    }
    return -1;
}

// `path` (relative to the root, "." for it) opened beneath the root.
int open_beneath(const std::string& path, int flags, mode_t mode) {
    if (g_have_openat2) {
        struct open_how how {};
        how.flags = static_cast<uint64_t>(flags | O_CLOEXEC);
        how.mode = (flags & O_CREAT) != 0 ? mode : 0;
        how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
        const long fd = ::syscall(SYS_openat2, g_root, path.c_str(), &how, sizeof how);
        if (fd >= 0 || errno != ENOSYS) return static_cast<int>(fd);
        g_have_openat2 = false;
    }
    return open_walking(path, flags | O_CLOEXEC, mode);
}

// The folder part of a root-relative path, "." for the root.
std::string folder_of(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The listing of the folder `folder` (relative to the root), read again
// when the folder has changed since; null when it cannot be read.
const Listing* listing_of(const std::string& folder) {
    struct stat st {};
    if (::fstatat(g_root, folder.c_str(), &st, 0) != 0) return nullptr;
    Listing* l = find_listing(st);
    if (l != nullptr && same_time(l->modified, st.st_mtim)) return l;
    const int fd = open_beneath(folder, O_RDONLY | O_DIRECTORY, 0);
    if (fd < 0) return nullptr;
    DIR* d = ::fdopendir(fd);
    if (d == nullptr) {
        ::close(fd);
        return nullptr;
    }
    if (l == nullptr) {
        g_listings.push_back(Listing{st.st_dev, st.st_ino, {}, {}});
        l = &g_listings.back();
    }
    l->modified = st.st_mtim;
    l->by_form.clear();
    while (const dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        auto [it, added] = l->by_form.emplace(dos_upper_case(name), name);
        if (!added && name < it->second) it->second = name;
    }
    ::closedir(d);
    return l;
}

}  // namespace

bool host_names_init() {
    if (g_root >= 0) ::close(g_root);
    g_kept.kept = false;
    g_root = ::open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    g_current.clear();
    g_listings.clear();
    return g_root >= 0;
}

std::string dos_upper_case(std::string name) {
    for (char& c : name) c = dos_upper(c);
    return name;
}

std::string current_dos_directory() {
    std::string dos = dos_upper_case(g_current);
    for (char& c : dos)
        if (c == '/') c = '\\';
    return dos;
}

void keep_absent_path(const char* path, const HostPath& p) {
    if (!p.dos || !p.absent) return;
    g_kept.kept = true;
    g_kept.path = path;
    g_kept.current = g_current;
    g_kept.found = p;
}

HostPath host_path(const char* path) {
    if (g_kept.kept) {
        g_kept.kept = false;
        if (g_kept.path == path && g_kept.current == g_current) return g_kept.found;
    }
    HostPath p;
    if (strchr(path, '/') != nullptr) {
        p.found = true;
        p.path = path;
        return p;
    }
    char full[kLongestFullPath + 2];
    bool climbed = false;
    if (path[0] == 0 || !dos_full_path(current_dos_directory().c_str(), path, full, sizeof full, &climbed) ||
        strlen(full) > kLongestFullPath)
        return p;
    p.found = true;
    p.dos = true;
    // Each DOS name as the host entry it reaches, folder by folder from the
    // root.
    std::string host;
    for (const char* part = full; *part != 0;) {
        const char* end = strchr(part, '\\');
        const std::string form(part, end != nullptr ? static_cast<size_t>(end - part) : strlen(part));
        std::string entry = form;
        const Listing* l = listing_of(host.empty() ? "." : host);
        if (l != nullptr) {
            const auto it = l->by_form.find(form);
            if (it != l->by_form.end()) entry = it->second;
            if (end == nullptr) {
                p.listing_known = true;
                p.listed = l->modified;
                // A host entry of that very name would be listed under it.
                p.absent = it == l->by_form.end() && dos_upper_case(form) == form;
            }
        }
        host += host.empty() ? entry : '/' + entry;
        if (end == nullptr) break;
        part = end + 1;
    }
    p.path = host.empty() ? "." : host;
    return p;
}

int open_host_path(const HostPath& p, int flags, mode_t mode) {
    if (!p.found) {
        errno = ENOENT;
        return -1;
    }
    if (!p.dos) return ::open(p.path.c_str(), flags | O_CLOEXEC, mode);
    return open_beneath(p.path, flags, mode);
}

int open_parent(const HostPath& p, std::string* name) {
    if (!p.found) return -1;
    const size_t slash = p.path.rfind('/');
    *name = slash == std::string::npos ? p.path : p.path.substr(slash + 1);
    if (!p.dos) return ::open(slash == std::string::npos ? "." : p.path.substr(0, slash).c_str(), O_PATH | O_DIRECTORY);
    if (p.path == ".") return -1;  // the root has no folder of its own
    return open_beneath(folder_of(p.path), O_PATH | O_DIRECTORY, 0);
}

bool enter_directory(const HostPath& p) {
    if (!p.dos) return false;
    const int fd = open_beneath(p.path, O_PATH | O_DIRECTORY, 0);
    if (fd < 0) return false;
    const bool entered = ::fchdir(fd) == 0;
    ::close(fd);
    if (entered) g_current = p.path == "." ? "" : p.path;
    return entered;
}

namespace {

// The folder that holds `p`, as stat(2) gives it.
bool stat_folder(const HostPath& p, struct stat* st) {
    if (!p.found) return false;
    if (!p.dos) return ::stat(folder_of(p.path).c_str(), st) == 0;
    return ::fstatat(g_root, folder_of(p.path).c_str(), st, 0) == 0;
}

}  // namespace

struct timespec listed_time(const HostPath& p) {
    if (p.listing_known) return p.listed;
    struct stat st {};
    if (!stat_folder(p, &st)) return {};
    const Listing* l = find_listing(st);
    return l != nullptr ? l->modified : timespec{};
}

void note_created(const HostPath& p, const struct timespec& modified_before) {
    struct stat st {};
    if (!stat_folder(p, &st)) return;
    Listing* l = find_listing(st);
    if (l == nullptr || !same_time(l->modified, modified_before)) return;
    l->modified = st.st_mtim;
    const size_t slash = p.path.rfind('/');
    const std::string name = slash == std::string::npos ? p.path : p.path.substr(slash + 1);
    l->by_form.emplace(dos_upper_case(name), name);
}
