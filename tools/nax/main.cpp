// nax: run, make and inspect DOS self-extracting archives on the host.
#include <cstdio>
#include <cstring>

#include "nax/commands.h"

namespace {

struct Command {
    const char* name;
    int (*run)(int argc, char** argv);
    const char* summary;
};

const Command kCommands[] = {
    {"run", run_command, "run a DOS self-extracting file here, as the stub would"},
    {"pack", pack_command, "write a DOS self-extracting file from a folder"},
    {"list", list_command, "show what a self-extracting file holds, without extracting"},
    {"stream", stream_command, "compress or decompress a raw stream"},
};

void usage(FILE* out) {
    std::fprintf(out, "usage: nax COMMAND [ARGS]\n\ncommands:\n");
    for (const Command& c : kCommands) std::fprintf(out, "  %-8s %s\n", c.name, c.summary);
    std::fprintf(out, "\n'nax COMMAND --help' explains a command.\n");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        usage(stderr);
        return 2;
    }
    if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
        usage(stdout);
        return 0;
    }
    for (const Command& c : kCommands)
        if (std::strcmp(argv[1], c.name) == 0) return c.run(argc - 2, argv + 2);
    std::fprintf(stderr, "nax: unknown command '%s'\n", argv[1]);
    usage(stderr);
    return 2;
}
