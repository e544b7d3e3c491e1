// In-process helpers for the reader, walker and splitter tests: a fresh
// current directory for the run, and the directory file opened for the
// walker.
#pragma once

#include <unistd.h>

#include <string>

#include "extract/directory_walker.h"
#include "packer/archive_writer.h"
#include "platform/posix/host_platform.h"
#include "startup/run_state.h"
#include "support/test_support.h"

namespace test {

// Runs a test in its own temporary directory, which is also the root of
// the emulated drive; the directory before it is restored afterwards.
class InRunDirectory {
public:
    InRunDirectory() {
        char cwd[4096];
        saved_ = getcwd(cwd, sizeof cwd) != nullptr ? cwd : "/";
        if (chdir(dir_.path().c_str()) != 0) throw std::runtime_error("chdir failed");
        host_platform_init(HostOptions{});
    }
    ~InRunDirectory() {
        host_flush_output();
        if (chdir(saved_.c_str()) != 0) std::abort();
    }
    InRunDirectory(const InRunDirectory&) = delete;
    InRunDirectory& operator=(const InRunDirectory&) = delete;
    std::string file(const std::string& name) const { return dir_.file(name); }
    const std::string& path() const { return dir_.path(); }

private:
    TempDir dir_;
    std::string saved_;
};

// Writes `bytes` as the directory file and opens it as the walker reads it.
inline void open_directory_file(const Bytes& bytes) {
    write_file(kDirectoryFileName, bytes);
    if (!open_file(kDirectoryFileName, Access::read_only, &g_directory_file))
        throw std::runtime_error("cannot open the directory file");
}

inline nax::DirEntry dir_entry(const std::string& name, uint16_t parent = 0xFFFF, uint32_t shared_prefix = 0,
                               uint32_t size = 0) {
    nax::DirEntry e;
    e.name = name;
    e.parent_offset = parent;
    e.attributes = 0x10;
    e.shared_prefix = shared_prefix;
    e.size = size;
    return e;
}

inline nax::DirEntry file_entry(const std::string& name, uint32_t size, uint32_t shared_prefix = 0,
                                uint16_t parent = 0xFFFF) {
    nax::DirEntry e;
    e.name = name;
    e.parent_offset = parent;
    e.size = size;
    e.shared_prefix = shared_prefix;
    return e;
}

}  // namespace test
