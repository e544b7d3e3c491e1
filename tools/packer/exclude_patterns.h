// What `nax pack` leaves out of SOURCE_DIR: shell-style patterns from
// --exclude and from SOURCE_DIR/.naxignore.
#pragma once

#include <string>
#include <vector>

namespace nax {

// The name of the optional file of patterns at the top of SOURCE_DIR, one
// a line; blank lines and lines starting with '#' are skipped.  The file
// itself is never packed.
constexpr const char* kIgnoreFileName = ".naxignore";

// A pattern without '/' is matched against the name alone, at any depth
// ("*.bak", ".git"); one with '/' against the whole path relative to
// SOURCE_DIR, where '*' stays within one name ("build/*.o").  A pattern
// ending in '/' matches only folders.  A folder left out takes everything
// in it along.
class ExcludePatterns {
public:
    void add(const std::string& pattern);
    // Adds the patterns of the ignore file `path`; false when it cannot be
    // read (a missing file counts as read, with nothing in it).
    bool add_file(const std::string& path, std::string& error);
    bool excluded(const std::string& relative_path, bool folder) const;
    bool empty() const { return patterns_.empty(); }

private:
    struct Pattern {
        std::string text;
        bool folders_only = false;
        bool whole_path = false;
    };
    std::vector<Pattern> patterns_;
};

}  // namespace nax
