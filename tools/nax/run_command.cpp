// `nax run FILE.EXE`: the stub's logic over the host platform layer.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "nax/cli.h"
#include "nax/commands.h"
#include "nax/file_stub_settings.h"
#include "platform/posix/host_platform.h"
#include "startup/run_state.h"

namespace {

const char kRunDescription[] =
    "usage: nax run [options] FILE.EXE\n"
    "Extracts the DOS self-extracting FILE.EXE into the current directory, with\n"
    "the stub's own messages, prompts and keys.  Keys come from the terminal, or\n"
    "one byte of standard input per key when it is not a terminal (LF bytes are\n"
    "passed over, so that \"yes y |\" answers every question; CR is Enter; end of\n"
    "input counts as Esc).";

const char kRunFooter[] =
    "exit codes (the same as the stub's under DOS):\n"
    "  0  \"OK.\"; every file was extracted or declined at the prompt\n"
    "  1  \"OK.\", but some entry was not written for another reason (a refused\n"
    "     path, \"Cannot create file\")\n"
    "  2  the archive could not be read or is damaged\n"
    "  3  a write failed (a full disk)\n"
    "  4  the user stopped the run at a prompt or with Ctrl-C\n"
    "  8  not enough memory\n"
    "  128+N  ended by signal N (SIGINT, SIGTERM, SIGHUP), after clean-up";

}  // namespace

int run_command(int argc, char** argv) {
    HostOptions options;
    std::string file;
    std::string pictures;
    nax::cli::Parser parser("nax run", kRunDescription);
    CLI::App& app = parser.app();
    app.add_option("FILE.EXE", file, "the self-extracting file")->required();
    app.add_option("--free-paragraphs", options.free_paragraphs,
                   "conventional memory the stub may use, in 16-byte paragraphs (default " +
                       std::to_string(options.free_paragraphs) + ")")
        ->type_name("N");
    app.add_option("--save-pictures", pictures,
                   "also write each picture comment shown into DIR as picture-1.png, picture-2.png, ...")
        ->type_name("DIR");
    app.footer(kRunFooter);
    if (const std::optional<int> done = parser.parse(argc, argv)) return *done;

    // The stub keeps its path in 128 bytes.  A longer host path is reached
    // through the descriptor's name in /proc, which the stub can open again.
    // With a '/' the path is the host's and not a DOS path: DOS's rules for
    // the names the archive creates (device names, 8.3 forms) do not bind it.
    std::string own_path = file.find('/') != std::string::npos ? file : "./" + file;
    if (own_path.size() >= kOwnPathBytes) {
        const int fd = ::open(file.c_str(), O_RDONLY);
        if (fd >= 0) own_path = "/proc/self/fd/" + std::to_string(fd);
    }
    options.own_path = own_path.c_str();
    nax::adopt_stub_settings(file, std::nullopt);
    host_platform_init(options);
    host_save_pictures(pictures.empty() ? nullptr : pictures.c_str());
    stub_main();
}
