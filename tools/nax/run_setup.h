// What nax run and nax test settle before the stub starts: the running
// file's path as the stub is to name it, the folder that becomes drive C:,
// and the check of the file patterns against the archive's directory.
#pragma once

#include <string>
#include <vector>

namespace nax {

// The exit code when a pattern picks no file.
constexpr int kNoMatchExit = 11;

struct RunSetup {
    std::string own_path;    // the running file, for the stub
    std::string start_path;  // the folder the command was started in
    // The folders prepare_run made for -d DIR, DIR first, then the parents
    // it made for it.
    std::vector<std::string> made_folders;
    // A path given on the command line, made to mean the same from drive C:.
    std::string pictures_path(const std::string& path) const;
};

// Settles the running file's path and, when `directory` is not empty, makes
// that folder (with its parents) and enters it.  False after a message on
// standard error (`who`: "nax run").
bool prepare_run(const std::string& file, const std::string& directory, RunSetup& setup, const char* who);

// Removes the folders prepare_run made that are still empty, as after a run
// that failed before it wrote anything there.
void remove_empty_made_folders(const RunSetup& setup);

// The most file paths read for the check of patterns: an archive holds at
// most 65535 files.
constexpr size_t kMostFiles = 65535;

// 0 when every pattern picks at least one of the archive's `files`, or when
// there are none to go by (a directory that cannot be read: the run itself
// then says what is wrong); kNoMatchExit after a message per pattern that
// picks none.
int check_patterns(const std::vector<std::string>& files, const std::vector<std::string>& patterns, const char* who);
// A warning per exclusion that matches none of the archive's `files`: the
// run goes on, as nothing it would write is passed over by it.
void warn_unmatched_exclusions(const std::vector<std::string>& files, const std::vector<std::string>& excluded,
                               const char* who);

}  // namespace nax
