// DOS paths as host paths.
//
// The folder that is current when the run starts stands for the root of
// drive C:.  A DOS path reaches the host entry DOS would reach:
//
//   - a path that begins with a backslash starts at the root, any other at
//     the current directory; '\' and '/' both separate names;
//   - names are case-blind: each name part takes its DOS form (dos_names.h:
//     upper case, cut to 8.3), and an entry of the host folder whose name
//     in upper case equals that form is the one meant ("readme.txt" for
//     README.TXT), the first in byte order where several match; with none,
//     the DOS form names the entry to be created;
//   - a name that exists on the host as it is wins, so that the host path
//     of the stub's own file is kept;
//   - a part DOS refuses, and a full path of more than kLongestFullPath
//     characters, give "", which names nothing;
//   - a path with a '/' is a host path (the stub's own file, as `nax run`
//     was given it), which DOS's length limit does not bind.
//
// Each host folder's names are read once and kept while its modification
// time stays the same; the run's own creations are added as it makes them.
#include "platform/posix/host_names.h"

#include <dirent.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <vector>

#include "platform/dos_names.h"

namespace {

std::string g_root;  // host directory that stands for "C:\", ending in '/'

// ASCII letters in upper case, as DOS stores and compares names.
std::string upper_case(std::string name) {
    for (char& c : name)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 0x20);
    return name;
}

// The DOS form of a whole name part (dos_names.h); false when DOS refuses it.
bool dos_form(const std::string& name, std::string* form) {
    if (name.size() > 0xFFFF) return false;
    char buffer[kDosFormChars + 1];
    if (!dos_name_form(name.data(), static_cast<uint16_t>(name.size()), buffer)) return false;
    *form = buffer;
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

}  // namespace

void host_names_init(const std::string& root) {
    g_root = root;
    if (g_root.empty() || g_root.back() != '/') g_root += '/';
}

// The entry is added when the listing was up to date but for it.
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

// The modification time the listing of the directory of `path` holds, or
// zero.
struct timespec listed_time(const std::string& path) {
    const size_t slash = path.rfind('/');
    const std::string directory = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    struct stat st {};
    if (::stat(directory.c_str(), &st) != 0) return {};
    const Listing* l = find_listing(st);
    return l != nullptr ? l->modified : timespec{};
}

bool current_directory(std::string* relative) {
    char cwd[4096];
    if (getcwd(cwd, sizeof cwd) == nullptr) return false;
    const std::string here = std::string(cwd) + '/';
    if (here.compare(0, g_root.size(), g_root) != 0) return false;
    *relative = here.substr(g_root.size());
    if (!relative->empty()) relative->pop_back();
    return true;
}

// Component by component; an empty path gives "".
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

