// DOS paths as host paths, for the host's file operations (posix_files.cpp).
#pragma once

#include <time.h>

#include <string>

// The folder that stands for "C:\" from now on: `root` as getcwd gives it.
void host_names_init(const std::string& root);

// A DOS path as the host path it stands for.  "" when DOS would refuse the
// path or find nothing by it; "" names nothing on the host either.
std::string host_path(const char* dos_path);

// The current directory from the root of the drive, without a leading
// separator, with '/' between names.  False when it lies outside the root.
bool current_directory(std::string* relative);

// Bookkeeping of the listing cache around a creation at host path `path`:
// listed_time before it, note_created after it succeeded.
struct timespec listed_time(const std::string& path);
void note_created(const std::string& path, const struct timespec& modified_before);
