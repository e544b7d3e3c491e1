// DOS paths as host paths, for the host's file operations (posix_files.cpp).
#pragma once

#include <sys/types.h>
#include <time.h>

#include <string>

// The folder that stands for "C:\" from now on: the current directory.
// False when it cannot be opened.
bool host_names_init();

// Where a path the core gives leads on the host.
struct HostPath {
    // False when DOS would refuse the path or find nothing by it.
    bool found = false;
    // A DOS path: `path` is relative to the root ("." for the root itself)
    // and is reached only beneath it.  Otherwise a host path (with a '/':
    // the stub's own file as `nax run` was given it), used as it is.
    bool dos = false;
    std::string path;
    // A DOS path whose folder's listing was current when the path was read:
    // `listed` is that listing's time (what listed_time would give), and
    // `absent` says that it holds no entry of the last name, so that an open
    // can only fail and a create makes a new entry.
    bool listing_known = false;
    bool absent = false;
    struct timespec listed {};
};

HostPath host_path(const char* path);
// Keeps `p`, which host_path gave for `path` and found absent, for the next
// host_path call, which takes it when it asks for the same path from the
// same folder.  An open that finds a name absent is the core's probe before
// it creates that file, and the create then spares the walk's stat of every
// folder on the way; any other call drops it.
void keep_absent_path(const char* path, const HostPath& p);

// Opens `p` as open(2) would with `flags` and `mode`; a DOS path only when
// neither it nor any symbolic link on the way leaves the root.  -1 on
// failure.
int open_host_path(const HostPath& p, int flags, mode_t mode = 0);
// Opens the folder that holds the entry `p` names (O_PATH), with the same
// containment; *name gets the entry's name in it.  -1 on failure.
int open_parent(const HostPath& p, std::string* name);

// The current directory from the root of the drive, DOS names with '\'
// between them, without a leading backslash.
std::string current_dos_directory();

// `name` in upper case as DOS compares names (dos_upper, byte by byte).
std::string dos_upper_case(std::string name);

// Makes the folder `p` current; false when it is not a folder beneath the
// root.
bool enter_directory(const HostPath& p);

// Bookkeeping of the listing cache around the creation of `p`: listed_time
// before it, note_created after it succeeded.
struct timespec listed_time(const HostPath& p);
void note_created(const HostPath& p, const struct timespec& modified_before);
