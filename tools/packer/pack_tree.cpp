/*
 * Lists a source folder as a flat vector of items and computes from it the directory records of
 * the archive. pack_tree runs the two halves in order: scan_tree recurses through scan_folder, and
 * build_directory checks the list against the stub's limits while it fills the records. Items
 * refer to their folder by its index in the vector, so the order the walk gives them must be kept,
 * with each folder ahead of its contents. No file contents are read here; sizes come from stat.
 */
#include "packer/pack_tree.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>
#include <utility>

#include "packer/dos_names.h"

namespace fs = std::filesystem;

namespace nax {

namespace {

std::string in_quotes(const std::string& text) { return "'" + text + "'"; }

std::string system_error(const std::string& what, const std::string& path) {
    return "cannot " + what + " " + in_quotes(path) + ": " + std::strerror(errno);
}

std::string join(const std::string& folder, const std::string& name) {
    return folder.empty() ? name : folder + "/" + name;
}

// The state shared by all levels of the recursion. Items are only ever appended, which keeps the
// parent indices already given out valid. The warnings pointer may be null.
struct Walk {
    std::string root;
    const PackSettings* settings = nullptr;
    std::vector<std::string>* warnings = nullptr;
    std::vector<PackItem> items;
    // Device and inode of every folder from the root down to the one being
    // read: a symbolic link back into this chain would recurse forever.
    std::vector<std::pair<dev_t, ino_t>> ancestry;
};

// Uses the local time zone, so the same tree packed under another zone gets other DOS times.
void stamp(PackItem& item, const struct stat& st) {
    std::tm local{};
    const time_t mtime = st.st_mtime;
    localtime_r(&mtime, &local);
    dos_time_date(local, item.file_time, item.file_date);
}

// Works in two passes: the first settles which names stay, the second turns them into items. The
// split is needed because the DOS names of a folder are mapped together, from the complete list.
// `relative` is empty and `parent` is -1 for the root.
void scan_folder(Walk& walk, const std::string& relative, int parent) {
    const std::string folder = relative.empty() ? walk.root : walk.root + "/" + relative;
    std::vector<std::string> found;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        found.push_back(it->path().filename().string());
    if (ec) throw PackError("cannot read the folder " + in_quotes(folder) + ": " + ec.message());
    // The directory iterator gives names in no fixed order; sorting makes the record order and the
    // input to the DOS name mapping repeatable.
    std::sort(found.begin(), found.end());

    // What is left out never takes a DOS name, so it moves no other name's
    // numbered tail.
    std::vector<std::string> names;
    std::vector<struct stat> stats;
    for (const std::string& name : found) {
        const std::string path = folder + "/" + name;
        const std::string relative_path = join(relative, name);
        struct stat st;
        if (stat(path.c_str(), &st) != 0) {
            struct stat link;
            // Only a link whose target is missing passes: stat says ENOENT while lstat still finds
            // a link. errno is tested first because lstat may overwrite it.
            if (errno != ENOENT || lstat(path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode))
                throw PackError(system_error("read", path));
            if (walk.warnings != nullptr)
                walk.warnings->push_back(in_quotes(relative_path) +
                                         " is a symbolic link to nothing (its target does not exist): left out");
            continue;
        }
        // Only the ignore file at the top level is dropped; one of the same name in a subfolder is
        // treated as an ordinary file.
        if (parent < 0 && name == kIgnoreFileName) continue;
        if (walk.settings->excludes.excluded(relative_path, S_ISDIR(st.st_mode))) continue;
        const std::pair<dev_t, ino_t> id{st.st_dev, st.st_ino};
        const auto& left_out = walk.settings->left_out;
        // Comparing device and inode finds the file under whatever path or link leads to it.
        if (!S_ISDIR(st.st_mode) && std::find(left_out.begin(), left_out.end(), id) != left_out.end()) continue;
        names.push_back(name);
        stats.push_back(st);
    }

    // The stub keeps its temporary files in the extraction folder itself.
    const std::vector<std::string> taken =
        parent < 0 ? std::vector<std::string>{"$DIR$KI$.TM~", "$REP$TMP.TM~"} : std::vector<std::string>{};
    // Files and folders go in together, since both share one set of names within a DOS folder. The
    // result is parallel to names and stats.
    const std::vector<std::string> dos = map_dos_names(names, taken);

    struct Entry {
        PackItem item;
        struct stat st;
    };
    std::vector<Entry> files;
    std::vector<Entry> folders;
    for (size_t i = 0; i < names.size(); ++i) {
        Entry entry{};
        entry.item.source_path = join(relative, names[i]);
        entry.item.dos_name = dos[i];
        entry.item.parent = parent;
        const std::string path = folder + "/" + names[i];
        entry.st = stats[i];
        stamp(entry.item, entry.st);
        if (S_ISDIR(entry.st.st_mode)) {
            entry.item.directory = true;
            folders.push_back(std::move(entry));
        } else if (S_ISREG(entry.st.st_mode)) {
            entry.item.size = static_cast<uint64_t>(entry.st.st_size);
            files.push_back(std::move(entry));
        } else {
            throw PackError(in_quotes(path) + " is neither a file nor a folder");
        }
    }
    // All files of a folder come before its first subfolder: b.txt, a folder a and c.txt give
    // b.txt, c.txt, a, then what a holds.
    for (Entry& entry : files) walk.items.push_back(std::move(entry.item));
    for (Entry& entry : folders) {
        const std::pair<dev_t, ino_t> id{entry.st.st_dev, entry.st.st_ino};
        // Only the chain of open folders is searched, so a folder reached through two separate
        // links is packed twice, while a link to one of its own ancestors is refused.
        if (std::find(walk.ancestry.begin(), walk.ancestry.end(), id) != walk.ancestry.end())
            throw PackError(in_quotes(folder + "/" + fs::path(entry.item.source_path).filename().string()) +
                            " leads back into a folder that holds it");
        // The path is copied before the item is moved away, as the recursion still needs it.
        const std::string child = entry.item.source_path;
        walk.items.push_back(std::move(entry.item));
        walk.ancestry.push_back(id);
        // The folder's own item was just appended, so the last index is the parent of everything
        // the call adds.
        scan_folder(walk, child, static_cast<int>(walk.items.size() - 1));
        walk.ancestry.pop_back();
    }
}

}  // namespace

// The time packs hours, minutes and half seconds into 5, 6 and 5 bits; the date packs years since
// 1980, month and day into 7, 4 and 5. For 2024-03-15 14:30:45 that gives time 0x73D6 and date
// 0x586F.
void dos_time_date(const std::tm& local, uint16_t& dos_time, uint16_t& dos_date) {
    const int year = local.tm_year + 1900;
    if (year < 1980) {
        dos_time = 0;
        dos_date = (1 << 5) | 1;
        return;
    }
    if (year > 2107) {
        dos_time = static_cast<uint16_t>((23 << 11) | (59 << 5) | 29);
        dos_date = static_cast<uint16_t>((127 << 9) | (12 << 5) | 31);
        return;
    }
    // tm_sec can be 60 in a leap second; DOS's seconds field stops at 29.
    const int seconds = std::min(local.tm_sec, 59);
    dos_time = static_cast<uint16_t>((local.tm_hour << 11) | (local.tm_min << 5) | (seconds / 2));
    dos_date = static_cast<uint16_t>(((year - 1980) << 9) | ((local.tm_mon + 1) << 5) | local.tm_mday);
}

// Climbs the parent indices to -1, putting each name in front. The climb ends because a parent's
// index is lower than its child's, which build_directory checks before it calls this.
std::string dos_path(const std::vector<PackItem>& items, size_t index) {
    std::string path = items[index].dos_name;
    for (int p = items[index].parent; p >= 0; p = items[static_cast<size_t>(p)].parent)
        path = items[static_cast<size_t>(p)].dos_name + "\\" + path;
    return path;
}

// A single forward pass suffices because a parent's path length and pool offset are known before
// its children need them. The sizes and shared prefixes are taken as the items hold them, so
// records built before those change are out of date.
std::vector<DirEntry> build_directory(const std::vector<PackItem>& items) {
    std::vector<DirEntry> records(items.size());
    std::vector<size_t> path_length(items.size(), 0);
    std::vector<uint16_t> pool_offset(items.size(), kTopLevelParent);
    size_t pool_used = 0;
    size_t files = 0;
    uint64_t stream_bytes = 0;
    const PackItem* previous_file = nullptr;

    for (size_t i = 0; i < items.size(); ++i) {
        const PackItem& item = items[i];
        DirEntry& record = records[i];
        if (!is_dos_name(item.dos_name)) throw PackError(in_quotes(item.dos_name) + " is not a DOS name");
        record.name = item.dos_name;
        record.file_time = item.file_time;
        record.file_date = item.file_date;
        if (item.parent >= 0) {
            const size_t parent = static_cast<size_t>(item.parent);
            if (parent >= i || !items[parent].directory)
                throw PackError(in_quotes(item.source_path) + " comes before the folder that holds it");
            record.parent_offset = pool_offset[parent];
            // The 1 is for the backslash. A top-level folder DOCS has length 4 and fills pool
            // bytes 0 to 4 with its NUL; OLD inside it has length 4 + 1 + 3 = 8 and starts at
            // offset 5.
            path_length[i] = path_length[parent] + 1;
        }
        path_length[i] += item.dos_name.size();

        if (item.directory) {
            record.attributes = kDirectoryAttributes;
            // The cast loses nothing: earlier rounds have already refused a pool_used above 8192.
            pool_offset[i] = static_cast<uint16_t>(pool_used);
            pool_used += path_length[i] + 1;
            if (pool_used > kPathPoolBytes)
                throw PackError("the folder paths take more than the stub's 8192 bytes (at " +
                                in_quotes(item.source_path) + "): use fewer or shorter folder names");
            continue;
        }
        record.attributes = kFileAttributes;
        if (++files > kMostFiles)
            throw PackError("more than 65535 files (at " + in_quotes(item.source_path) +
                            "): an archive holds at most 65535");
        if (item.size > kMostFileBytes)
            throw PackError(in_quotes(item.source_path) +
                            " is over 4294967295 bytes, the most an archive's file can hold");
        if (path_length[i] > kMostFilePathChars)
            throw PackError("the DOS path " + in_quotes(dos_path(items, i)) + " of " + in_quotes(item.source_path) +
                            " is " + std::to_string(path_length[i]) + " characters; the stub takes at most 195");
        // previous_file skips directories, and the first file can share nothing. This bound also
        // keeps the subtraction for stream_bytes from going below zero.
        const uint64_t most_shared = previous_file == nullptr ? 0 : std::min(item.size, previous_file->size);
        if (item.shared_prefix > most_shared)
            throw PackError(in_quotes(item.source_path) + " shares more bytes than it or the file before it holds");
        record.size = static_cast<uint32_t>(item.size);
        record.shared_prefix = item.shared_prefix;
        stream_bytes += item.size - item.shared_prefix;
        if (stream_bytes > kMostFileBytes)
            throw PackError("the files hold more than 4294967295 bytes together (at " + in_quotes(item.source_path) +
                            "), the most an archive's data stream can hold");
        previous_file = &item;
    }

    // A directory record carries the shared prefix of the next file record,
    // which is what the stub reads as the next prefix of a file before it.
    uint32_t following = 0;
    // Going backwards, the next file's prefix is already known at each directory. For a file, two
    // directories and a file sharing 600 bytes, both directories get 600; directories behind the
    // last file get 0.
    for (size_t i = records.size(); i-- > 0;) {
        if (items[i].directory)
            records[i].shared_prefix = following;
        else
            following = records[i].shared_prefix;
    }
    return records;
}

size_t common_prefix(const uint8_t* a, size_t a_size, const uint8_t* b, size_t b_size) {
    const size_t most = std::min(a_size, b_size);
    return static_cast<size_t>(std::mismatch(a, a + most, b).first - a);
}

// 511 common bytes give 0 and 512 give 512. The upper bound keeps the cast to 32 bits exact.
uint32_t chosen_shared_prefix(size_t common) {
    return common < kMinSharedPrefix ? 0 : static_cast<uint32_t>(std::min<size_t>(common, kMostFileBytes));
}

std::vector<PackItem> scan_tree(const std::string& root, const PackSettings& settings,
                                std::vector<std::string>* warnings) {
    struct stat st;
    if (stat(root.c_str(), &st) != 0) throw PackError(system_error("read", root));
    if (!S_ISDIR(st.st_mode)) throw PackError(in_quotes(root) + " is not a folder");
    Walk walk;
    walk.root = root;
    walk.settings = &settings;
    walk.warnings = warnings;
    // The root starts the chain, so a link back to the root itself is refused too.
    walk.ancestry.emplace_back(st.st_dev, st.st_ino);
    scan_folder(walk, "", -1);
    return walk.items;
}

PackedTree pack_tree(const std::string& root, const PackSettings& settings) {
    PackedTree tree;
    tree.items = scan_tree(root, settings, &tree.warnings);
    for (const PackItem& item : tree.items) {
        (item.directory ? tree.directory_count : tree.file_count) += 1;
        tree.source_bytes += item.size;
    }
    // The limits first, before anything is read.
    tree.records = build_directory(tree.items);
    return tree;
}

}  // namespace nax
