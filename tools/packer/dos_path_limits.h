// The paths DOS can create: a folder path of at most 64 characters and a
// full file path of at most 80, counted with the drive ("C:\") and the
// folder the user extracts into.  The archive cannot know that folder, so
// each path is judged by the room it leaves for it.
#pragma once

#include <string>
#include <vector>

#include "packer/pack_tree.h"

namespace nax {

constexpr size_t kDosMostFolderPath = 64;
constexpr size_t kDosMostFullPath = 80;
// The room for the extraction folder a path should leave by default:
// "\GAMES\SOMEGAME" and a little more.
constexpr size_t kDefaultPathRoom = 16;

struct TightPath {
    size_t item = 0;    // index into the items
    std::string path;   // its DOS path, below the extraction folder
    long room = 0;      // characters left for the extraction folder; below 0: not even at a drive's root
    size_t limit = 0;   // kDosMostFolderPath or kDosMostFullPath
};

// The characters a folder or file with the DOS path `dos_path` (below the
// extraction folder) leaves for that folder: "C:\" + folder + "\" + path
// must stay within the limit.
long path_room(const std::string& dos_path, bool folder);

// Every item whose path leaves less than `room` characters, in item order.
std::vector<TightPath> tight_paths(const std::vector<PackItem>& items, size_t room);

// "'a/b/c.txt' (DOS path A\B\C.TXT) leaves 9 characters for the folder it is
// extracted into; DOS takes at most 80 for a file's full path"
std::string describe(const TightPath& tight, const std::vector<PackItem>& items);

}  // namespace nax
