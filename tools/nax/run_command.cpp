// `nax run FILE.EXE`: the stub's logic over the host platform layer, with
// the host answering for the user where the options say so.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "nax/archive_view.h"
#include "nax/cli.h"
#include "nax/commands.h"
#include "nax/file_stub_settings.h"
#include "nax/run_setup.h"
#include "nax/shown_name.h"
#include "platform/posix/dos_wildcard.h"
#include "platform/posix/host_answers.h"
#include "platform/posix/host_platform.h"
#include "platform/posix/host_sink.h"
#include "startup/run_outcome.h"
#include "startup/run_state.h"

namespace {

const char kRunDescription[] =
    "usage: nax run [options] FILE.EXE [PATTERN...] [-x PATTERN...]\n"
    "Extracts the DOS self-extracting FILE.EXE into the current directory (or\n"
    "DIR), with the stub's own messages, prompts and keys.  Keys come from the\n"
    "terminal, or one byte of standard input per key when it is not a terminal\n"
    "(LF bytes are passed over, so that \"yes y |\" answers every question; CR\n"
    "is Enter; end of input counts as Esc).\n"
    "\n"
    "PATTERNs pick the files to write: DOS wildcards (* and ?), case-blind,\n"
    "matched against the stored DOS path (DOCS\\*.TXT) or the bare name\n"
    "(*.TXT).  The PATTERNs behind -x pass over the files they match, even\n"
    "those the others pick, and the folders whose files are all passed over.\n"
    "The files passed over have no line and no question; the count line\n"
    "still counts every file of the archive.";

const char kRunFooter[] =
    "exit codes (the same as the stub's under DOS):\n"
    "  0  \"OK.\"; every file was extracted or declined at the prompt\n"
    "  1  \"OK.\", but some entry was not written for another reason (a refused\n"
    "     path, \"Cannot create file\")\n"
    "  2  the archive could not be read or is damaged; or a wrong command line\n"
    "  3  a write failed (a full disk)\n"
    "  4  the user stopped the run at a prompt or with Ctrl-C\n"
    "  8  not enough memory\n"
    "  11 a PATTERN matches no file of the archive (nothing is written)\n"
    "  128+N  ended by signal N (SIGINT, SIGTERM, SIGHUP, SIGQUIT; SIGPIPE when\n"
    "     the reader of the output has gone), after clean-up";

// Serves both --overwrite and --repair, whose words differ. Whatever is neither a yes nor a no
// asks; the parser's IsMember checks have already turned away other words.
HostAnswer answer_from(const std::string& text) {
    if (text == "always" || text == "yes") return HostAnswer::yes;
    if (text == "never" || text == "no") return HostAnswer::no;
    return HostAnswer::ask;
}

// Patterns that matched nothing are reported when the run ends: the
// directory may not have been readable before it.
uint8_t report_unmatched(uint8_t code) {
    const std::vector<std::string> unmatched = host_unmatched_patterns();
    // Codes 0 and 1 alone give way to the no-match code; a run that ended with 2 or more keeps its
    // own failure. Code 1 with one unmatched pattern gives 11, while code 3 stays 3.
    if (unmatched.empty() || code > 1) return code;
    host_flush_output();
    for (const std::string& pattern : unmatched)
        std::fprintf(stderr, "nax run: no file matches '%s'\n", nax::shown_name(pattern).c_str());
    return nax::kNoMatchExit;
}

// Lets finish_run, which is handed nothing but the code, reach the folders that prepare_run made.
// run_command sets it before it registers finish_run.
const nax::RunSetup* g_setup = nullptr;

// The run's code, made a failed write's when a picture file asked for
// could not be written.  A run that failed leaves no folder that -d made
// and nothing was written into.
uint8_t finish_run(uint8_t code) {
    // Patterns are judged first, since the code they give counts in both steps below: a run ending
    // in 0 with an unmatched pattern becomes 11, which a failed picture then leaves as it is and
    // which has the empty folders removed.
    code = report_unmatched(code);
    const uint8_t write_failed = static_cast<uint8_t>(Outcome::write_failed);
    if (host_pictures_failed() && code < write_failed) code = write_failed;
    // Codes 0 and 1 keep the folders even when they are empty. The removal goes from the deepest
    // folder upwards and stops at the first that rmdir refuses, so a folder with files in it
    // stays, as do its parents.
    if (code >= static_cast<uint8_t>(Outcome::damaged)) nax::remove_empty_made_folders(*g_setup);
    return code;
}

}  // namespace

// Parses the options, checks the patterns against the archive, prepares the folders, hands the
// settings to the host layer and starts the stub, in that order. A check that fails returns before
// the stub starts.
int run_command(int argc, char** argv) {
    HostOptions options;
    HostAnswers answers;
    std::string file;
    std::string pictures;
    std::string directory;
    std::string overwrite = "ask";
    std::string repair = "ask";
    bool to_stdout = false;
    nax::ScrambleKey key{};
    nax::cli::Parser parser("nax run", kRunDescription);
    CLI::App& app = parser.app();
    app.add_option("FILE.EXE", file, "the self-extracting file")->required();
    app.add_option("PATTERN", answers.patterns, "the files to write (default: all)");
    app.add_option("-x,--exclude", answers.excluded,
                   "pass over the files these patterns match (every argument behind -x is one)")
        ->type_name("PATTERN...");
    app.add_option("-d,--directory", directory,
                   "extract into DIR, made when missing (and removed again when a run that failed leaves it "
                   "empty); it is the root of drive C:")
        ->type_name("DIR");
    // Both short flags write to the variable that --overwrite fills, so answer_from has a single
    // setting to read.
    app.add_flag_callback("-o", [&] { overwrite = "always"; }, "answer Y to every overwrite question");
    app.add_flag_callback("-n", [&] { overwrite = "never"; }, "answer N to every overwrite question");
    app.add_option("--overwrite", overwrite, "the overwrite question's answer (default ask)")
        ->type_name("always|never|ask")
        ->check(CLI::IsMember({"always", "never", "ask"}));
    app.add_option("--repair", repair, "the recovery record's repair question's answer (default ask)")
        ->type_name("yes|no|ask")
        ->check(CLI::IsMember({"yes", "no", "ask"}));
    app.add_flag("-p,--stdout", to_stdout,
                 "write the picked files' bytes to standard output and nothing to disk (to a terminal, as "
                 "the glyphs DOS shows for them); messages go to standard error");
    CLI::Option* key_option = nax::cli::add_key_option(
        app, key, "the scramble key, for files whose stub is not ours (default: the file's own stub's)");
    app.add_option("--free-paragraphs", options.free_paragraphs,
                   "conventional memory the stub may use, in 16-byte paragraphs (default " +
                       std::to_string(options.free_paragraphs) + ")")
        ->type_name("N");
    app.add_option("--save-pictures", pictures,
                   "also write each picture comment shown into DIR (made when missing) as picture-1.png (320x200) and "
                   "picture-1-640x480.png (the shape a VGA monitor shows), picture-2.png, ..., each whole or not at "
                   "all and only over a writable regular file; one that cannot be written gives exit code 3")
        ->type_name("DIR");
    app.footer(kRunFooter);
    if (const std::optional<int> done = parser.parse(argc, argv)) return *done;

    // The option's count tells whether a key was given; the bytes of key alone could not tell that
    // from its starting value.
    const std::optional<nax::ScrambleKey> key_given =
        key_option->count() != 0 ? std::optional<nax::ScrambleKey>(key) : std::nullopt;
    answers.overwrite = answer_from(overwrite);
    answers.repair = answer_from(repair);
    if (to_stdout) {
        // Nothing reaches the disk: the running file is not repaired either.
        answers.repair = HostAnswer::no;
        // Descriptor 2 is standard error, which keeps the messages out of the file bytes on
        // standard output.
        options.console_fd = 2;
    }

    // Comes before prepare_run, so that a pattern matching nothing ends the command with no folder
    // made and no change of directory. Without patterns the archive is not read here at all.
    if (!answers.patterns.empty() || !answers.excluded.empty()) {
        const nax::ArchiveView view = nax::read_archive_view(file, key_given, nax::ViewDepth::records);
        answers.archive_files = nax::file_paths(view, nax::kMostFiles);
        // An empty file list gives 0 here and the run goes on, which leaves the unmatched patterns
        // to report_unmatched at its end. A pattern behind -x that matches nothing gives only a
        // warning.
        if (const int code = nax::check_patterns(answers.archive_files, answers.patterns, "nax run")) return code;
        nax::warn_unmatched_exclusions(answers.archive_files, answers.excluded, "nax run");
    }

    nax::RunSetup setup;
    // setup stays in this frame while stub_main runs, so finish_run can still read it.
    g_setup = &setup;
    if (!nax::prepare_run(file, directory, setup, "nax run")) {
        // prepare_run can fail after it has made some of the folders, for instance when chdir is
        // refused.
        nax::remove_empty_made_folders(setup);
        return nax::cli::kUsageError;
    }
    // The pictures' folder is made when missing, as nax list makes the
    // screens' folder.
    const std::string pictures_path = pictures.empty() ? "" : setup.pictures_path(pictures);
    // prepare_run has already moved into the -d folder, so a relative DIR was joined to the start
    // path: started in /a with -d out and --save-pictures pics, the pictures go to /a/pics and not
    // to /a/out/pics.
    if (!pictures_path.empty()) {
        std::error_code error;
        std::filesystem::create_directories(pictures_path, error);
        if (!std::filesystem::is_directory(pictures_path, error)) {
            std::fprintf(stderr, "nax run: --save-pictures %s: not a folder\n", nax::shown_name(pictures).c_str());
            nax::remove_empty_made_folders(setup);
            return nax::cli::kUsageError;
        }
    }
    // Points into setup, whose own_path must not change after this.
    options.own_path = setup.own_path.c_str();
    options.decode_ahead = true;
    nax::adopt_stub_settings(file, key_given);
    host_platform_init(options);
    host_sink_init(to_stdout ? HostSink::to_stdout : HostSink::disk, options.own_path);
    host_set_answers(answers);
    host_on_exit(finish_run);
    host_save_pictures(pictures_path.empty() ? nullptr : pictures_path.c_str());
    stub_main();
}
