#include "nax/run_setup.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "nax/shown_name.h"
#include "platform/posix/dos_wildcard.h"
#include "startup/run_state.h"

namespace nax {

namespace fs = std::filesystem;

std::string RunSetup::pictures_path(const std::string& path) const {
    return fs::path(path).is_absolute() ? path : (fs::path(start_path) / path).string();
}

bool prepare_run(const std::string& file, const std::string& directory, RunSetup& setup, const char* who) {
    std::error_code error;
    setup.start_path = fs::current_path(error).string();
    // With a '/' the path is the host's and not a DOS path: DOS's rules for
    // the names the archive creates (device names, 8.3 forms) do not bind it.
    setup.own_path = file.find('/') != std::string::npos ? file : "./" + file;
    if (!directory.empty()) {
        // The stub opens its file again from within DIR.
        setup.own_path = fs::absolute(file, error).lexically_normal().string();
        if (fs::exists(directory, error) && !fs::is_directory(directory, error)) {
            std::fprintf(stderr, "%s: -d %s: not a folder\n", who, shown_name(directory).c_str());
            return false;
        }
        for (fs::path missing = fs::absolute(directory, error).lexically_normal();
             !error && !missing.empty() && !fs::exists(missing, error); missing = missing.parent_path()) {
            if (!missing.has_filename()) missing = missing.parent_path();  // DIR/ ends in an empty name
            setup.made_folders.push_back(missing.string());
        }
        fs::create_directories(directory, error);
        if (error || ::chdir(directory.c_str()) != 0) {
            std::fprintf(stderr, "%s: -d %s: %s\n", who, shown_name(directory).c_str(),
                         error ? error.message().c_str() : std::strerror(errno));
            return false;
        }
    }
    // The stub keeps its path in 128 bytes.  A longer host path is reached
    // through the descriptor's name in /proc, which the stub can open again.
    if (setup.own_path.size() >= kOwnPathBytes) {
        const int fd = ::open(setup.own_path.c_str(), O_RDONLY);
        if (fd >= 0) setup.own_path = "/proc/self/fd/" + std::to_string(fd);
    }
    return true;
}

void remove_empty_made_folders(const RunSetup& setup) {
    for (const std::string& folder : setup.made_folders)
        if (::rmdir(folder.c_str()) != 0) return;
}

namespace {

std::vector<std::string> unmatched(const std::vector<std::string>& files, const std::vector<std::string>& patterns) {
    std::vector<std::string> none;
    for (const std::string& pattern : patterns) {
        bool picked = false;
        for (const std::string& file : files)
            if (dos_wildcard_match(pattern.c_str(), file.c_str())) picked = true;
        if (!picked) none.push_back(pattern);
    }
    return none;
}

}  // namespace

int check_patterns(const std::vector<std::string>& files, const std::vector<std::string>& patterns, const char* who) {
    if (files.empty()) return 0;
    const std::vector<std::string> none = unmatched(files, patterns);
    for (const std::string& pattern : none)
        std::fprintf(stderr, "%s: no file matches '%s'\n", who, shown_name(pattern).c_str());
    return none.empty() ? 0 : kNoMatchExit;
}

void warn_unmatched_exclusions(const std::vector<std::string>& files, const std::vector<std::string>& excluded,
                               const char* who) {
    if (files.empty()) return;
    for (const std::string& pattern : unmatched(files, excluded))
        std::fprintf(stderr, "%s: warning: no file matches '-x %s'\n", who, shown_name(pattern).c_str());
}

}  // namespace nax
