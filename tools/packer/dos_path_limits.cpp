/*
 * Finds packed paths that leave too little of DOS's path limits for the extraction folder.
 * tight_paths keeps the items whose path_room falls short. describe words one of them as a message
 * and needs the same item list, since it looks the item up by index.
 */
#include "packer/dos_path_limits.h"

namespace nax {

namespace {

constexpr long kDriveAndSeparators = 4;  // "C:\" before the folder, "\" after it

}  // namespace

long path_room(const std::string& dos_path, bool folder) {
    const size_t limit = folder ? kDosMostFolderPath : kDosMostFullPath;
    return static_cast<long>(limit) - kDriveAndSeparators - static_cast<long>(dos_path.size());
}

std::vector<TightPath> tight_paths(const std::vector<PackItem>& items, size_t room) {
    std::vector<TightPath> tight;
    for (size_t i = 0; i < items.size(); ++i) {
        const std::string path = dos_path(items, i);
        const long left = path_room(path, items[i].directory);
        // Compared signed: as size_t a negative left would turn huge and the longest paths would
        // slip through.
        if (left < static_cast<long>(room))
            tight.push_back({i, path, left, items[i].directory ? kDosMostFolderPath : kDosMostFullPath});
    }
    return tight;
}

std::string describe(const TightPath& tight, const std::vector<PackItem>& items) {
    const PackItem& item = items[tight.item];
    const std::string what = item.directory ? "a folder path" : "a file's full path";
    const std::string head = "'" + item.source_path + "' (DOS path " + tight.path + ") ";
    const std::string limit = "DOS takes at most " + std::to_string(tight.limit) + " characters for " + what;
    // With no folder at all the path is "C:\PATH", one backslash shorter.
    if (tight.room < -1) return head + "cannot be made by DOS even at a drive's root: " + limit;
    // -1 still fits at the root: 80 - 4 - 77 = -1, yet "C:\" plus 77 characters is exactly 80.
    const long room = tight.room < 0 ? 0 : tight.room;
    return head + "leaves " + std::to_string(room) + (room == 1 ? " character" : " characters") +
           " for the folder it is extracted into; " + limit;
}

}  // namespace nax
