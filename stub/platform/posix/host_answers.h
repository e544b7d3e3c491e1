// What the host answers for the user: the overwrite and repair policies
// and the selection of files by patterns (nax run's options).
#pragma once

#include <string>
#include <vector>

enum class HostAnswer : char { ask = 0, yes = 'Y', no = 'N' };

struct HostAnswers {
    HostAnswer overwrite = HostAnswer::ask;
    HostAnswer repair = HostAnswer::ask;
    // DOS wildcard patterns (dos_wildcard.h); none: every file.
    std::vector<std::string> patterns;
    // Patterns of the files passed over, even those `patterns` pick.
    std::vector<std::string> excluded;
    // The archive's file paths, when known: the folders of the files the
    // patterns pick are made, and no others.  A folder whose files are all
    // excluded is not made either.
    std::vector<std::string> archive_files;
};

void host_set_answers(const HostAnswers& answers);
// The patterns that have picked no file so far.
std::vector<std::string> host_unmatched_patterns();
