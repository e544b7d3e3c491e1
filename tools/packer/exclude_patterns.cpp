/*
 * Decides by shell-style patterns which paths are left out. add reduces a pattern to its text and
 * two flags, and add_file feeds it lines. excluded stops at the first match, so pattern order does
 * not matter.
 */
#include "packer/exclude_patterns.h"

#include <fnmatch.h>

#include <cerrno>
#include <cstring>
#include <fstream>

namespace nax {

void ExcludePatterns::add(const std::string& pattern) {
    Pattern p;
    p.text = pattern;
    while (p.text.size() > 1 && p.text.back() == '/') {
        p.text.pop_back();
        p.folders_only = true;
    }
    // "/build": the top level only.
    const bool anchored = p.text.size() > 1 && p.text[0] == '/';
    if (anchored) p.text.erase(0, 1);
    // Looked for once trailing slashes are gone, so "build/" still matches at any depth, while
    // "/build" misses "src/build".
    p.whole_path = anchored || p.text.find('/') != std::string::npos;
    if (!p.text.empty()) patterns_.push_back(p);
}

bool ExcludePatterns::add_file(const std::string& path, std::string& error) {
    std::ifstream in(path);
    if (!in) {
        if (errno == ENOENT) return true;
        error = "cannot read '" + path + "': " + std::strerror(errno);
        return false;
    }
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        add(line);
    }
    // The loop also ends at end of file; patterns added before a failure stay.
    if (in.bad()) {
        error = "cannot read '" + path + "'";
        return false;
    }
    return true;
}

// Tests this path alone, not its parents: "build/" gives false for the file build/a.o, so the
// caller must skip an excluded folder's contents.
bool ExcludePatterns::excluded(const std::string& relative_path, bool folder) const {
    const size_t slash = relative_path.rfind('/');
    const std::string name = slash == std::string::npos ? relative_path : relative_path.substr(slash + 1);
    for (const Pattern& p : patterns_) {
        if (p.folders_only && !folder) continue;
        const bool match = p.whole_path ? fnmatch(p.text.c_str(), relative_path.c_str(), FNM_PATHNAME) == 0
                                        : fnmatch(p.text.c_str(), name.c_str(), 0) == 0;
        if (match) return true;
    }
    return false;
}

}  // namespace nax
