// libFuzzer target: whole self-extracting files as the host tools show
// them.  The input is the file; it is written as FILE.EXE into a fresh
// folder and handed to the commands themselves, with their standard output
// and standard error going into memory files:
//   nax list --comments FILE.EXE   the listing with the comments' text
//   nax list -1 FILE.EXE           the stored paths
//   nax list --json FILE.EXE       the JSON document
//   nax test FILE.EXE              the run's verdict per file, for one
//                                  input in kTestOneIn, picked by content
// Each command must end with a documented exit code and print, in text and
// messages alike, valid UTF-8 with no control character but LF and TAB (no
// C0, DEL or C1 control); the JSON document must parse, and its verdict be
// that of the exit codes; nothing but FILE.EXE may be left in the folder.
// Time and memory are bounded by libFuzzer's -timeout and -rss_limit_mb.
//
// nax test runs the stub in a child process that ends through exit().
// libFuzzer would take an exit() during a run for the target's own and
// report it, so every child gets an exit handler that runs before
// libFuzzer's and ends it at once with _exit(), and an alarm, so that none
// outlives a parent stopped for a timeout.
//
// The sanitizers report on a copy of the real standard error.  libFuzzer's
// own words on a timeout during a command go into the memory file; its
// timeout-* file is written all the same.
#include <fcntl.h>
#include <pthread.h>
#include <sanitizer/common_interface_defs.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "nax/commands.h"
#include "nax/shown_name.h"
#include "scratch_folder.h"

namespace {

// nax test forks a child that runs the stub: some 30 ms a run, against 7 ms
// for the three listings.  The child's coverage does not reach libFuzzer,
// and the stub's run has its own target (sfx_fuzz.cpp).
constexpr uint32_t kTestOneIn = 4;

fuzz::ScratchFolder g_scratch;  // the folder of FILE.EXE, emptied before each run
// The memory files standard output and standard error go to during a
// command, and the real ones.
int g_out = -1, g_err = -1;
int g_stdout = -1, g_stderr = -1;

// Stops the run after `what` and the output, with bytes other than
// printable ASCII and LF written as \xHH.
[[noreturn]] void fail(const char* what, const std::string& output) {
    fprintf(stderr, "%s; the output:\n", what);
    for (const char c : output) {
        const auto byte = static_cast<uint8_t>(c);
        if ((byte >= 0x20 && byte < 0x7F) || byte == '\n')
            fputc(byte, stderr);
        else
            fprintf(stderr, "\\x%02X", byte);
    }
    fputc('\n', stderr);
    abort();
}

std::string contents(int fd) {
    std::string text;
    char buffer[65536];
    ssize_t n = 0;
    for (off_t at = 0; (n = pread(fd, buffer, sizeof buffer, at)) > 0; at += n)
        text.append(buffer, static_cast<size_t>(n));
    return text;
}

// Runs `nax COMMAND ARGS... FILE.EXE`; gives its exit code and what it
// printed on standard output and standard error.
int run_command(int (*command)(int, char**), std::vector<std::string> args, std::string& output,
                std::string& messages) {
    args.push_back("FILE.EXE");
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    fflush(stdout);
    fflush(stderr);
    for (const int fd : {g_out, g_err})
        if (ftruncate(fd, 0) != 0 || lseek(fd, 0, SEEK_SET) != 0) abort();
    if (dup2(g_out, 1) < 0 || dup2(g_err, 2) < 0) abort();
    const int code = command(static_cast<int>(args.size()), argv.data());
    fflush(stdout);
    fflush(stderr);
    if (dup2(g_stdout, 1) < 0 || dup2(g_stderr, 2) < 0) abort();
    output = contents(g_out);
    messages = contents(g_err);
    return code;
}

// The length of the UTF-8 character at `at`, or 0 when the bytes there are
// no valid character, or one of the C0, DEL or C1 controls (but LF and TAB).
size_t shown_character(const std::string& text, size_t at) {
    const auto lead = static_cast<uint8_t>(text[at]);
    if (lead == '\n' || lead == '\t') return 1;
    if (lead < 0x20 || lead == 0x7F) return 0;
    if (lead < 0x80) return 1;
    return nax::printable_utf8_length(text, at);
}

void check_text(const char* command, const std::string& output) {
    for (size_t i = 0; i < output.size();) {
        const size_t n = shown_character(output, i);
        if (n == 0) {
            fprintf(stderr, "%s: byte 0x%02X at offset %zu is no printable character\n", command,
                    static_cast<uint8_t>(output[i]), i);
            fail("raw bytes in the text", output);
        }
        i += n;
    }
}

uint32_t fnv1a(const uint8_t* data, size_t size) {
    uint32_t hash = 2166136261u;
    for (size_t i = 0; i < size; ++i) hash = (hash ^ data[i]) * 16777619u;
    return hash;
}

bool ends_with(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

void end_child(int code, void* /*unused*/) {
    fflush(nullptr);
    _exit(code);
}

// Handlers run last registered first: this one before libFuzzer's.
void prepare_child() {
    on_exit(end_child, nullptr);
    signal(SIGALRM, SIG_DFL);
    alarm(30);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
    g_scratch = fuzz::make_scratch_folder("/tmp/naxviewfuzz.XXXXXX");
    atexit([] { std::filesystem::remove_all(g_scratch.path); });
    g_out = memfd_create("view_fuzz_output", MFD_CLOEXEC);
    g_err = memfd_create("view_fuzz_messages", MFD_CLOEXEC);
    g_stdout = fcntl(1, F_DUPFD_CLOEXEC, 3);
    g_stderr = fcntl(2, F_DUPFD_CLOEXEC, 3);
    if (g_out < 0 || g_err < 0 || g_stdout < 0 || g_stderr < 0) abort();
    __sanitizer_set_report_fd(reinterpret_cast<void*>(static_cast<intptr_t>(g_stderr)));
    pthread_atfork(nullptr, nullptr, prepare_child);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    for (const auto& entry : std::filesystem::directory_iterator(g_scratch.path))
        std::filesystem::remove_all(entry.path());
    if (chdir(g_scratch.path.c_str()) != 0) abort();
    FILE* file = fopen("FILE.EXE", "wb");
    if (file == nullptr) abort();
    if (size != 0) fwrite(data, 1, size, file);
    fclose(file);

    std::string text, names, json_text, test, messages[4];
    const int listed = run_command(list_command, {"--comments"}, text, messages[0]);
    const int named = run_command(list_command, {"-1"}, names, messages[1]);
    const int json_code = run_command(list_command, {"--json"}, json_text, messages[2]);
    const bool testing = fnv1a(data, size) % kTestOneIn == 0;
    const int tested = testing ? run_command(test_command, {}, test, messages[3]) : 0;

    // Exit codes: 0 intact, 1 damaged for nax list; those of nax run for nax test.
    if ((listed != 0 && listed != 1) || named != listed || json_code != listed) {
        fprintf(stderr, "nax list exit codes %d, %d (-1), %d (--json)\n", listed, named, json_code);
        fail("an undocumented or differing exit code", text);
    }
    if (testing && tested != 0 && tested != 1 && tested != 2 && tested != 8) {
        fprintf(stderr, "nax test exit code %d\n", tested);
        fail("an undocumented exit code of nax test", test);
    }
    // The verdict's last line names the code the child ended with: a child
    // stopped before it (a sanitizer's report) shows here.
    if (testing && !ends_with(test, "(exit code " + std::to_string(tested) + ")\n"))
        fail("nax test ended early", test + "\nand on standard error:\n" + messages[3]);
    check_text("nax list --comments", text);
    check_text("nax list -1", names);
    check_text("nax test", test);
    for (const std::string& m : messages) check_text("a message", m);

    // nlohmann's parser refuses a string that is not valid UTF-8.
    nlohmann::json document;
    try {
        document = nlohmann::json::parse(json_text);
    } catch (const nlohmann::json::exception& error) {
        fprintf(stderr, "%s\n", error.what());
        fail("the JSON does not parse", json_text);
    }
    const nlohmann::json* archives =
        document.is_object() && document.contains("archives") ? &document["archives"] : nullptr;
    if (archives == nullptr || !archives->is_array() || archives->size() != 1 || !(*archives)[0].is_object() ||
        !(*archives)[0].contains("intact") || !(*archives)[0]["intact"].is_boolean())
        fail("the JSON holds no archive with its verdict", json_text);
    if ((*archives)[0]["intact"].get<bool>() != (listed == 0))
        fail("the JSON's verdict is not the exit code's", json_text);

    fuzz::expect_only(g_scratch.path, "FILE.EXE", "written beside the file", g_scratch.home);
    return 0;
}
