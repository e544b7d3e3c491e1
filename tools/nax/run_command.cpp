// `nax run FILE.EXE`: the stub's logic over the host platform layer.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "nax/commands.h"
#include "nax/file_stub_settings.h"
#include "platform/posix/host_platform.h"
#include "startup/run_state.h"

namespace {

void run_usage(FILE* out) {
    std::fprintf(out,
                 "usage: nax run [options] FILE.EXE\n"
                 "Extracts the DOS self-extracting FILE.EXE into the current directory, with\n"
                 "the stub's own messages, prompts and keys.  Keys come from the terminal, or\n"
                 "one byte of standard input per key when it is not a terminal (end of input\n"
                 "counts as Esc).\n\n"
                 "options:\n"
                 "  --free-paragraphs N  conventional memory the stub may use, in 16-byte\n"
                 "                       paragraphs (default 36864)\n"
                 "  --save-pictures DIR  also write each picture comment shown into DIR as\n"
                 "                       picture-1.png, picture-2.png, ...\n"
                 "  -h, --help           this text\n\n"
                 "exit codes (the same as the stub's under DOS):\n"
                 "  0  \"OK.\"; every file was extracted or declined at the prompt\n"
                 "  1  \"OK.\", but some entry was not written for another reason (a refused\n"
                 "     path, \"Cannot create file\")\n"
                 "  2  the archive could not be read or is damaged\n"
                 "  3  a write failed (a full disk)\n"
                 "  4  the user stopped the run at a prompt or with Ctrl-C\n"
                 "  8  not enough memory\n"
                 "  128+N  ended by signal N (SIGINT, SIGTERM, SIGHUP), after clean-up\n");
}

}  // namespace

int run_command(int argc, char** argv) {
    HostOptions options;
    const char* file = nullptr;
    const char* pictures = nullptr;
    for (int i = 0; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "-h" || arg == "--help") {
            run_usage(stdout);
            return 0;
        }
        if (arg == "--free-paragraphs" && i + 1 < argc) {
            options.free_paragraphs = static_cast<uint32_t>(std::strtoul(argv[++i], nullptr, 0));
        } else if (arg == "--save-pictures" && i + 1 < argc) {
            pictures = argv[++i];
        } else if (!arg.empty() && arg[0] == '-') {
            std::fprintf(stderr, "nax run: unknown option '%s'\n", arg.c_str());
            return 2;
        } else if (file == nullptr) {
            file = argv[i];
        } else {
            std::fprintf(stderr, "nax run: one file only\n");
            return 2;
        }
    }
    if (file == nullptr) {
        run_usage(stderr);
        return 2;
    }
    // The stub keeps its path in 128 bytes.  A longer host path is reached
    // through the descriptor's name in /proc, which the stub can open again.
    std::string own_path = file;
    if (own_path.size() >= kOwnPathBytes) {
        const int fd = ::open(file, O_RDONLY);
        if (fd >= 0) own_path = "/proc/self/fd/" + std::to_string(fd);
    }
    options.own_path = own_path.c_str();
    nax::adopt_stub_settings(file, std::nullopt);
    host_platform_init(options);
    host_save_pictures(pictures);
    stub_main();
}
