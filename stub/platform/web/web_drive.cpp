// The file and directory operations over the web build's two drives
// (web_drive.h).  Drive C: is a tree of entries by DOS name; the data of a
// file handed to the page is not kept, only its name, so that a later open
// sees that it exists (the overwrite question) while a read of it fails.
#include "platform/web/web_drive.h"

#include <string.h>

#include <string>
#include <vector>

#include "platform/dos_names.h"
#include "platform/platform.h"
#include "platform/web/web_console.h"
#include "platform/web/web_page.h"
#include "startup/archive_format.h"

namespace {

constexpr char kArchiveName[] = "ARCHIVE.EXE";
constexpr uint16_t kFirstHandle = 5;  // 0-4 are DOS's standard handles
constexpr uint16_t kHandles = 20;
constexpr uint16_t kDirectoryBufferBytes = 64;
constexpr int kNoEntry = -1;
constexpr int kRoot = -2;     // the root of C:, which no entry stands for
constexpr int kNoFolder = -3;

struct Entry {
    std::string name;  // the DOS form
    int parent;
    bool directory;
    bool kept;  // a temporary file of the stub, held here
    std::vector<uint8_t> data;
    int page_id;
    bool removed;
};

enum class Kind : uint8_t { none, archive, kept, page };

struct Handle {
    Kind kind = Kind::none;
    int entry = 0;
    uint32_t position = 0;
    bool created = false;  // by create_file: its close ends the page's file
};

uint8_t* g_archive = nullptr;
uint32_t g_archive_size = 0;
std::vector<Entry> g_entries;
Handle g_handles[kHandles];
std::string g_current;  // drive C:'s current folder, DOS names, '\' between them

// Where a DOS path leads: its drive (2 for C:, 3 for D:) and the full path
// DOS makes of it.
struct Place {
    uint8_t drive;
    char full[kLongestFullPath + 2];
};

bool place_of(const char* path, Place* place) {
    place->drive = 2;
    if (path[0] != 0 && path[1] == ':') {
        const char letter = dos_upper(path[0]);
        if (letter != 'C' && letter != 'D') return false;
        place->drive = static_cast<uint8_t>(letter - 'A');
        path += 2;
    }
    if (path[0] == 0) return false;
    bool climbed = false;
    const char* current = place->drive == 2 ? g_current.c_str() : "";
    return dos_full_path(current, path, place->full, sizeof place->full, &climbed) &&
           strlen(place->full) <= kLongestFullPath;
}

int find_child(int parent, const std::string& name) {
    for (size_t i = 0; i < g_entries.size(); ++i) {
        const Entry& e = g_entries[i];
        if (!e.removed && e.parent == parent && e.name == name) return static_cast<int>(i);
    }
    return kNoEntry;
}

// The entry of drive C: that a full path names: kRoot for the root,
// kNoEntry when there is none.  *parent gets the folder that holds the last
// name, and *name that name, when every folder on the way exists (else
// kNoFolder).
int find_entry(const char* full, int* parent, std::string* name) {
    *parent = kNoFolder;
    if (full[0] == 0) return kRoot;
    int folder = kRoot;
    for (const char* part = full;;) {
        const char* end = strchr(part, '\\');
        const std::string form(part, end != nullptr ? static_cast<size_t>(end - part) : strlen(part));
        const int child = find_child(folder, form);
        if (end == nullptr) {
            *parent = folder;
            *name = form;
            return child;
        }
        if (child < 0 || !g_entries[child].directory) return kNoEntry;
        folder = child;
        part = end + 1;
    }
}

bool is_archive(const Place& place) { return place.drive == 3 && strcmp(place.full, kArchiveName) == 0; }

bool hand_out(Kind kind, int entry, bool created, FileHandle* handle) {
    for (uint16_t i = 0; i < kHandles; ++i) {
        if (g_handles[i].kind != Kind::none) continue;
        g_handles[i] = Handle{kind, entry, 0, created};
        *handle = static_cast<FileHandle>(kFirstHandle + i);
        return true;
    }
    return false;
}

Handle* handle_of(FileHandle handle) {
    if (handle < kFirstHandle || handle >= kFirstHandle + kHandles) return nullptr;
    Handle* h = &g_handles[handle - kFirstHandle];
    return h->kind == Kind::none ? nullptr : h;
}

// The stub's temporary files, in the root of C:, are the ones held here.
bool kept_here(int parent, const std::string& name) {
    return parent == kRoot && (name == kDirectoryFileName || name == kPrefixStoreName);
}

}  // namespace

void web_drive_reset(uint8_t* archive, uint32_t size) {
    g_archive = archive;
    g_archive_size = size;
    g_entries.clear();
    for (Handle& h : g_handles) h = Handle{};
    g_current.clear();
}

// ---- files -----------------------------------------------------------------

bool open_file(const char* path, Access /*access*/, FileHandle* handle) {
    Place place;
    if (dos_names_device(path) || !place_of(path, &place)) return false;
    if (place.drive == 3) return is_archive(place) && hand_out(Kind::archive, 0, false, handle);
    int parent = 0;
    std::string name;
    const int entry = find_entry(place.full, &parent, &name);
    if (entry < 0 || g_entries[entry].directory) return false;  // DOS opens no directory
    return hand_out(g_entries[entry].kept ? Kind::kept : Kind::page, entry, false, handle);
}

bool create_file(const char* path, uint8_t /*attributes*/, FileHandle* handle) {
    Place place;
    if (dos_names_device(path) || !place_of(path, &place) || place.drive != 2) return false;
    web_console_flush();
    int parent = 0;
    std::string name;
    int entry = find_entry(place.full, &parent, &name);
    if (parent == kNoFolder || entry == kRoot || (entry >= 0 && g_entries[entry].directory)) return false;
    if (entry >= 0) {
        Entry& e = g_entries[entry];
        e.data.clear();
        if (!e.kept) {
            page_file_delete(e.page_id);
            e.page_id = page_file_create(place.full);
        }
    } else {
        const bool kept = kept_here(parent, name);
        g_entries.push_back(Entry{name, parent, false, kept, {}, kept ? -1 : page_file_create(place.full), false});
        entry = static_cast<int>(g_entries.size() - 1);
    }
    return hand_out(g_entries[entry].kept ? Kind::kept : Kind::page, entry, true, handle);
}

bool file_identity(const char* path, char* identity) {
    Place place;
    if (!place_of(path, &place)) return false;
    if (place.drive == 2) {
        int parent = 0;
        std::string name;
        if (find_entry(place.full, &parent, &name) == kNoEntry) return false;
    } else if (!is_archive(place)) {
        return false;
    }
    identity[0] = static_cast<char>('A' + place.drive);
    identity[1] = ':';
    memcpy(identity + 2, place.full, strlen(place.full) + 1);
    return true;
}

void close_file(FileHandle handle) {
    Handle* h = handle_of(handle);
    if (h == nullptr) return;
    if (h->kind == Kind::page && h->created && !g_entries[h->entry].removed) page_file_close(g_entries[h->entry].page_id);
    *h = Handle{};
}

bool read_file(FileHandle handle, FarPtr buffer, uint16_t count, uint16_t* done) {
    Handle* h = handle_of(handle);
    if (h == nullptr || h->kind == Kind::page) return false;  // the page's files are not kept
    const uint8_t* data = h->kind == Kind::archive ? g_archive : g_entries[h->entry].data.data();
    const uint32_t size = h->kind == Kind::archive ? g_archive_size : g_entries[h->entry].data.size();
    const uint32_t left = h->position < size ? size - h->position : 0;
    const uint16_t n = left < count ? static_cast<uint16_t>(left) : count;
    if (n > 0) memcpy(buffer.address, data + h->position, n);
    h->position += n;
    *done = n;
    return true;
}

bool read_file_at(FileHandle handle, uint32_t at, FarPtr buffer, uint16_t count) {
    Handle* h = handle_of(handle);
    if (h == nullptr || h->kind == Kind::page) return false;
    const uint8_t* data = h->kind == Kind::archive ? g_archive : g_entries[h->entry].data.data();
    const uint32_t size = h->kind == Kind::archive ? g_archive_size : g_entries[h->entry].data.size();
    if (at > size || size - at < count) return false;
    memcpy(buffer.address, data + at, count);
    return true;
}

bool write_file(FileHandle handle, FarPtr buffer, uint16_t count, uint16_t* done) {
    Handle* h = handle_of(handle);
    if (h == nullptr) return false;
    uint16_t n = count;
    if (h->kind == Kind::archive) {
        // The repair rewrites sectors in place; the archive does not grow.
        const uint32_t left = h->position < g_archive_size ? g_archive_size - h->position : 0;
        if (left < n) n = static_cast<uint16_t>(left);
        if (n == 0 && count > 0) return false;
        memcpy(g_archive + h->position, buffer.address, n);
    } else if (h->kind == Kind::kept) {
        std::vector<uint8_t>& data = g_entries[h->entry].data;
        if (count == 0) {
            data.resize(h->position);  // a write of nothing cuts the file, as on DOS
        } else {
            if (data.size() < h->position + count) data.resize(h->position + count);
            memcpy(data.data() + h->position, buffer.address, count);
        }
    } else if (!h->created) {
        return false;  // the page's files are written only through their creation's handle
    } else if (count > 0) {
        page_file_write(g_entries[h->entry].page_id, buffer.address, count);
    }
    h->position += n;
    *done = n;
    return true;
}

bool seek_file(FileHandle handle, int32_t offset, SeekOrigin origin, uint32_t* position) {
    Handle* h = handle_of(handle);
    if (h == nullptr) return false;
    int64_t base = 0;
    if (origin == SeekOrigin::current) base = h->position;
    if (origin == SeekOrigin::end) {
        if (h->kind == Kind::page) return false;
        base = h->kind == Kind::archive ? g_archive_size : g_entries[h->entry].data.size();
    }
    // DOS takes the offset from the start as an unsigned 32-bit value.
    const int64_t to = origin == SeekOrigin::start ? static_cast<int64_t>(static_cast<uint32_t>(offset)) : base + offset;
    if (to < 0 || to > 0xFFFFFFFFLL) return false;
    h->position = static_cast<uint32_t>(to);
    *position = h->position;
    return true;
}

void delete_file(const char* path) {
    Place place;
    if (dos_names_device(path) || !place_of(path, &place) || place.drive != 2) return;
    int parent = 0;
    std::string name;
    const int entry = find_entry(place.full, &parent, &name);
    if (entry < 0 || g_entries[entry].directory) return;
    Entry& e = g_entries[entry];
    if (!e.kept) page_file_delete(e.page_id);
    e.removed = true;
    e.data = std::vector<uint8_t>();
}

void set_file_attributes(const char* /*path*/, uint8_t /*attributes*/) {}

void set_file_time(FileHandle handle, uint16_t dos_time, uint16_t dos_date) {
    Handle* h = handle_of(handle);
    if (h != nullptr && h->kind == Kind::page && h->created) page_file_time(g_entries[h->entry].page_id, dos_time, dos_date);
}

// ---- directories and drives ------------------------------------------------

bool make_directory(const char* path) {
    Place place;
    if (dos_names_device(path) || !place_of(path, &place) || place.drive != 2) return false;
    int parent = 0;
    std::string name;
    if (find_entry(place.full, &parent, &name) != kNoEntry || parent == kNoFolder) return false;
    g_entries.push_back(Entry{name, parent, true, false, {}, -1, false});
    page_folder(place.full);
    return true;
}

bool change_directory(const char* path) {
    Place place;
    if (!place_of(path, &place) || place.drive != 2) return false;
    int parent = 0;
    std::string name;
    const int entry = find_entry(place.full, &parent, &name);
    if (entry != kRoot && (entry < 0 || !g_entries[entry].directory)) return false;
    g_current = place.full;
    return true;
}

uint8_t get_current_drive() { return 2; }  // C:

bool get_current_directory(uint8_t drive, char* buffer) {
    buffer[0] = 0;
    if (drive == 4) return true;  // D:, at its root
    if (g_current.size() >= kDirectoryBufferBytes) return false;
    memcpy(buffer, g_current.c_str(), g_current.size() + 1);
    return true;
}
