// libFuzzer target: whole self-extracting files (executable header, archive
// header, directory and file streams, trailer chain) run through the stub
// core over the host platform, in process.
//
// Input: byte 0 gives the number of keys (low 4 bits), the next bytes are
// those keys, read one per read_key (Esc once they run out), and the rest is
// the file, run as GAME.EXE in a fresh folder that is also the emulated
// drive's root.
//
// The stub ends through exit_program.  In this build posix_platform.cpp and
// posix_files.cpp are compiled with exit_program, read_key and the file and
// memory operations renamed (see build.sh), and this file puts wrappers in
// their place:
// exit_program jumps back here, and what a run leaves open or allocated is
// closed and freed before the next one, so that every run starts as a fresh
// program would.  After each run the folder around the run's folder must
// still hold nothing else: nothing may be written outside it.
//
// The host refuses what would climb out of its drive, so that the folder
// check alone cannot see what DOS would do with the same request, where
// the run starts below the drive's root.  Every path the core hands to an
// operation that writes (create, open for writing, make or enter a folder,
// delete, set attributes) is therefore also read as DOS reads it
// (dos_full_path): a part of dots that climbs above the run's folder, or a
// host path other than the stub's own file, is an escape.
#include <dirent.h>
#include <fcntl.h>
#include <setjmp.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>

#include "extract/directory_walker.h"
#include "extract/output_file.h"
#include "extract/stream_splitter.h"
#include "input/archive_read.h"
#include "platform/dos_names.h"
#include "platform/platform.h"
#include "platform/posix/host_platform.h"
#include "scratch_folder.h"
#include "startup/run_state.h"
#include "trailer/trailer.h"

// The host implementations, renamed when posix_platform.cpp and
// posix_files.cpp are compiled for this target.
bool host_open_file(const char* path, Access access, FileHandle* handle);
bool host_create_file(const char* path, uint8_t attributes, FileHandle* handle);
bool host_make_directory(const char* path);
bool host_change_directory(const char* path);
void host_delete_file(const char* path);
void host_set_file_attributes(const char* path, uint8_t attributes);
void host_close_file(FileHandle handle);
bool host_allocate_memory(uint16_t paragraphs, FarPtr* block);
void host_free_memory(FarPtr block);
Key host_read_key();
[[noreturn]] void host_exit_program(uint8_t code);

namespace {

jmp_buf g_end_of_run;
std::set<FileHandle> g_open;
std::set<uint8_t*> g_blocks;
const uint8_t* g_keys = nullptr;
size_t g_keys_left = 0;
fuzz::ScratchFolder g_scratch;  // the folder around each run's folder

// Aborts when DOS, starting the run below its drive's root, would take
// `path` out of the run's folder.
void check_inside(const char* operation, const char* path) {
    if (strchr(path, '/') != nullptr) {
        if (strcmp(path, g_run.own_path) == 0) return;
        fprintf(stderr, "%s of the host path %s\n", operation, path);
        abort();
    }
    char current[64];
    char full[256];
    bool climbed = false;
    if (!get_current_directory(3, current)) current[0] = 0;
    if (dos_full_path(current, path, full, sizeof full, &climbed) && climbed) {
        fprintf(stderr, "%s of %s from \\%s: DOS would climb out of the run's folder\n", operation, path, current);
        abort();
    }
}

void reset_core_state() {
    g_run = RunState{};
    g_trailer = TrailerBlock{};
    g_scramble_position = 0;
    g_directory_file = 0;
    g_current_file = CurrentFile{};
    g_pool_end = 0;
    g_running_offset = 0;
    g_files_walked = 0;
    g_output_file = 0;
    g_overwrite_all = false;
    g_buffer_offset = 0;
    g_file_total = 0;
    g_prefix_store_used = false;
    g_prefix_store = 0;
    g_prefix_store_open = false;
    g_stream_started = false;
    g_file_damaged = false;
}

void release_run() {
    for (FileHandle h : g_open) host_close_file(h);
    g_open.clear();
    for (uint8_t* block : g_blocks) host_free_memory(FarPtr{block});
    g_blocks.clear();
}

}  // namespace

bool open_file(const char* path, Access access, FileHandle* handle) {
    if (access != Access::read_only) check_inside("open for writing", path);
    if (!host_open_file(path, access, handle)) return false;
    g_open.insert(*handle);
    return true;
}

bool create_file(const char* path, uint8_t attributes, FileHandle* handle) {
    check_inside("create_file", path);
    if (!host_create_file(path, attributes, handle)) return false;
    g_open.insert(*handle);
    return true;
}

bool make_directory(const char* path) {
    check_inside("make_directory", path);
    return host_make_directory(path);
}

bool change_directory(const char* path) {
    check_inside("change_directory", path);
    return host_change_directory(path);
}

void delete_file(const char* path) {
    check_inside("delete_file", path);
    host_delete_file(path);
}

void set_file_attributes(const char* path, uint8_t attributes) {
    check_inside("set_file_attributes", path);
    host_set_file_attributes(path, attributes);
}

void close_file(FileHandle handle) {
    // Closing a handle the run does not hold would close one of libFuzzer's.
    if (g_open.erase(handle) != 0) host_close_file(handle);
}

bool allocate_memory(uint16_t paragraphs, FarPtr* block) {
    if (!host_allocate_memory(paragraphs, block)) return false;
    g_blocks.insert(block->address);
    return true;
}

void free_memory(FarPtr block) {
    if (g_blocks.erase(block.address) != 0) host_free_memory(block);
}

Key read_key() {
    host_flush_output();
    if (g_keys_left == 0) return Key{0x1B, 1};
    --g_keys_left;
    const uint8_t c = *g_keys++;
    return c == 0x1B ? Key{0x1B, 1} : Key{c, 0};
}

void exit_program(uint8_t /*code*/) {
    host_flush_output();
    longjmp(g_end_of_run, 1);
}

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
    // The stub's console output goes nowhere; libFuzzer reports on stderr.
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    close(null);
    g_scratch = fuzz::make_scratch_folder("/tmp/naxfuzz.XXXXXX");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const size_t keys = data[0] & 0x0F;
    if (size < 1 + keys) return 0;
    g_keys = data + 1;
    g_keys_left = keys;

    const std::string run = g_scratch.path + "/run";
    std::filesystem::remove_all(run);
    std::filesystem::create_directory(run);
    if (chdir(run.c_str()) != 0) abort();
    FILE* file = fopen("GAME.EXE", "wb");
    if (file == nullptr) abort();
    fwrite(data + 1 + keys, 1, size - 1 - keys, file);
    fclose(file);

    reset_core_state();
    HostOptions options;
    options.own_path = "GAME.EXE";
    host_platform_init(options);
    if (setjmp(g_end_of_run) == 0) stub_main();
    release_run();

    if (chdir(g_scratch.path.c_str()) != 0) abort();
    fuzz::expect_only(g_scratch.path, "run", "written outside the run's folder", g_scratch.home);
    return 0;
}
