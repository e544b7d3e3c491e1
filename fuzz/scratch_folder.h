// The folder a fuzz target's runs write in, beneath /tmp, and the check
// after a run that it wrote nothing beside what it was given there.
#pragma once

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace fuzz {

struct ScratchFolder {
    std::string path;  // made from `pattern`, which ends in XXXXXX
    std::string home;  // the current directory when it was made: libFuzzer's own
};

inline ScratchFolder make_scratch_folder(const char* pattern) {
    char cwd[4096];
    if (getcwd(cwd, sizeof cwd) == nullptr) abort();
    std::string path = pattern;
    if (mkdtemp(path.data()) == nullptr) abort();
    return ScratchFolder{path, cwd};
}

// Aborts, naming the entry, when `folder` holds anything but `kept`; then
// goes back to `home`.
inline void expect_only(const std::string& folder, const char* kept, const char* what, const std::string& home) {
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().filename() != kept) {
            fprintf(stderr, "%s: %s\n", what, entry.path().c_str());
            abort();
        }
    if (chdir(home.c_str()) != 0) abort();
}

}  // namespace fuzz
