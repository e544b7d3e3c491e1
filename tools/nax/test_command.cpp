// `nax test FILE.EXE...`: each file run by the stub as `nax run` would run
// it, with every output dropped and nothing written to any folder; then one
// line per file of the archive and a summary.
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "extract/directory_walker.h"
#include "nax/archive_view.h"
#include "nax/cli.h"
#include "nax/commands.h"
#include "nax/file_stub_settings.h"
#include "nax/finish_report.h"
#include "nax/run_setup.h"
#include "nax/shown_name.h"
#include "platform/posix/host_answers.h"
#include "platform/posix/host_platform.h"
#include "platform/posix/host_sink.h"
#include "startup/run_outcome.h"
#include "startup/run_state.h"

namespace {

const char kTestDescription[] =
    "usage: nax test [options] FILE.EXE...\n"
    "Checks each DOS self-extracting FILE.EXE as a run would, writing nothing:\n"
    "the recovery record, the directory, the whole data stream and each file's\n"
    "CRC where the archive stores it.  Comments are not shown and nothing is\n"
    "repaired.  Prints one line per file of the archive, then a summary.";

const char kTestFooter[] =
    "exit codes: those of 'nax run' (0 all intact, 1 some file could not be\n"
    "checked, 2 damaged or unreadable, 8 not enough memory); with several files,\n"
    "the highest of them.  3 when the report did not all reach standard output\n"
    "(a full disk), unless a file's code is higher.";

// What the child that runs one file needs in its exit hook.
const nax::ArchiveView* g_view = nullptr;

const char* recovery_text(SinkRecovery verdict) {
    switch (verdict) {
        case SinkRecovery::intact:
            return "recovery record: the archive matches it";
        case SinkRecovery::bad_sectors:
            return "recovery record: bad sectors found (not repaired; 'nax run' can repair them)";
        case SinkRecovery::record_damaged:
            return "recovery record: the record itself is damaged";
        case SinkRecovery::unusable:
            return "recovery record: unusable";
        case SinkRecovery::none:
            break;
    }
    return "no recovery record";
}

// Prints the report of the run that ends with `code`; keeps the code.
uint8_t report(uint8_t code) {
    const nax::ArchiveView& view = *g_view;
    const std::vector<SinkEntry>& written = sink_entries();
    // The outputs come in directory order, but the run creates no file whose
    // path it refuses (or cannot build): such a file is passed over, and the
    // outputs behind it belong to the files behind it.  The files the run
    // walked are those it reached, the last ones passed over included.
    const size_t reached = g_files_walked;
    size_t files = 0, good = 0, index = 0;
    nax::walk_entries(view, [&](const nax::ViewEntry& entry) {
        if (entry.folder) return;
        ++files;
        // A record whose shared prefix wraps its offsets is passed over too.
        const char* verdict = files > reached ? "not reached" : entry.shared_too_long ? "damaged" : "not written";
        if (index < written.size() && written[index].path == entry.path) {
            const SinkEntry& out = written[index++];
            // A file cut short by damage to the stream is left open, or
            // closed short of its size; one whose record claims too long a
            // shared prefix got a wrong one.
            if (!out.closed || out.removed || out.bytes != entry.size || entry.shared_too_long)
                verdict = "damaged";
            else if (out.crc_error)
                verdict = "CRC error";
            else
                verdict = "OK";
        }
        if (std::string(verdict) == "OK") ++good;
        std::printf("  %-11s %s\n", verdict, nax::shown_name(entry.path).c_str());
    });
    if (!view.directory_error.empty()) std::printf("  directory: %s\n", view.directory_error.c_str());
    std::printf("  %s\n", recovery_text(sink_recovery()));
    std::printf("  %zu files: %zu OK, %zu failed", files, good, files - good);
    if (!view.has_crcs && files != 0) std::printf("; no CRCs stored: only the stream's structure could be checked");
    std::printf("\n");
    const char* result = code == 0     ? "OK"
                         : code == 1   ? "some files not checked"
                         : code == 8   ? "not enough memory"
                         : code >= 128 ? "stopped by a signal"
                                       : "damaged";
    std::printf("  result: %s (exit code %u)\n", result, code);
    return static_cast<uint8_t>(nax::finish_report("nax test", code));
}

// Runs the stub on `file` in a child process, whose exit code is the run's.
int test_one(const std::string& file, const std::optional<nax::ScrambleKey>& key) {
    std::printf("%s:\n", nax::shown_name(file).c_str());
    const nax::ArchiveView view = nax::read_archive_view(file, key, nax::ViewDepth::records);
    if (!view.error.empty()) {
        std::printf("  %s\n  result: cannot be read (exit code 2)\n", view.error.c_str());
        return static_cast<int>(Outcome::damaged);
    }
    nax::flush_report();
    const pid_t parent = getpid();
    const pid_t child = fork();
    if (child == 0) {
        // A signal that ends nax test alone (SIGTERM to its process, where
        // Ctrl-C reaches both) ends the run as well, as it would end nax run.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent) raise(SIGTERM);
        // No key is ever waited for: a comment's key wait reads Esc.
        const int null_input = ::open("/dev/null", O_RDONLY);
        if (null_input >= 0) ::dup2(null_input, 0);
        nax::RunSetup setup;
        nax::prepare_run(file, "", setup, "nax test");
        HostOptions options;
        options.own_path = setup.own_path.c_str();
        options.console_fd = -1;
        options.decode_ahead = true;
        HostAnswers answers;
        answers.overwrite = HostAnswer::no;
        answers.repair = HostAnswer::no;
        nax::adopt_stub_settings(file, key);
        host_platform_init(options);
        host_sink_init(HostSink::discard, options.own_path);
        host_set_answers(answers);
        g_view = &view;
        host_on_exit(report);
        stub_main();
    }
    if (child < 0) {
        std::fprintf(stderr, "nax test: cannot start the run: %s\n", std::strerror(errno));
        return static_cast<int>(Outcome::damaged);
    }
    // A caught signal whose handler does not restart calls breaks the wait
    // off (libFuzzer's alarm, in fuzz/view_fuzz.cpp): the child is waited
    // for again, so that its code is the one returned.
    int status = 0;
    pid_t waited = waitpid(child, &status, 0);
    while (waited < 0 && errno == EINTR) waited = waitpid(child, &status, 0);
    if (waited != child) return static_cast<int>(Outcome::damaged);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return WEXITSTATUS(status);
}

}  // namespace

int test_command(int argc, char** argv) {
    std::vector<std::string> files;
    nax::ScrambleKey key{};
    nax::cli::Parser parser("nax test", kTestDescription);
    CLI::App& app = parser.app();
    app.add_option("FILE.EXE", files, "the self-extracting files")->required();
    CLI::Option* key_option = nax::cli::add_key_option(
        app, key, "the scramble key, for files whose stub is not ours (default: each file's own stub's)");
    app.footer(kTestFooter);
    if (const std::optional<int> done = parser.parse(argc, argv)) return *done;
    const std::optional<nax::ScrambleKey> key_given =
        key_option->count() != 0 ? std::optional<nax::ScrambleKey>(key) : std::nullopt;
    int worst = 0;
    for (const std::string& file : files) {
        // A run writes nothing here, so a child's 3 is its report's: the
        // child has said so, and the next reports would not get out either.
        const int code = test_one(file, key_given);
        if (code == nax::kReportNotWritten) return code;
        worst = std::max(worst, code);
    }
    return nax::finish_report("nax test", worst);
}
