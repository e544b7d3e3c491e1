// nax: run, make and inspect DOS self-extracting archives on the host.
#include <cstring>
#include <string>

#include "nax/cli.h"
#include "nax/commands.h"
#include "nax/standard_streams.h"

namespace {

// run gets the arguments behind the command's name, not the program's name or the command's own.
struct Command {
    const char* name;
    int (*run)(int argc, char** argv);
    const char* usage;
    const char* summary;
};

const Command kCommands[] = {
    {"run", run_command, "[options] FILE.EXE", "run a DOS self-extracting file here, as the stub would"},
    {"pack", pack_command, "[options] SOURCE_DIR -o GAME.EXE", "write a DOS self-extracting file from a folder"},
    {"test", test_command, "[options] FILE.EXE...", "check self-extracting files as a run would, writing nothing"},
    {"list", list_command, "[options] FILE.EXE", "show what a self-extracting file holds, without extracting"},
    {"stream", stream_command, "compress|decompress IN OUT", "compress or decompress a raw stream"},
};

const char kDescription[] =
    "usage: nax COMMAND [ARGS]\n"
    "Runs, makes and inspects DOS self-extracting archives.";

}  // namespace

int main(int argc, char** argv) {
    nax::hold_standard_streams();
    // Matches the name exactly and hands over the rest: for nax list -1 A.EXE argc is 4, and run
    // gets 2 with argv pointing at -1. The parser below is reached only without a match.
    if (argc >= 2)
        for (const Command& c : kCommands)
            if (std::strcmp(argv[1], c.name) == 0) return c.run(argc - 2, argv + 2);

    nax::cli::Parser parser("nax", kDescription);
    CLI::App& app = parser.app();
    // The commands parse their own arguments; these entries give the help
    // its list.
    for (const Command& c : kCommands)
        app.add_subcommand(c.name, std::string("usage: nax ") + c.name + " " + c.usage + "\n" + c.summary);
    app.footer("'nax COMMAND --help' explains a command.");
    if (argc < 2) return parser.usage_error("no command given");
    // What is left must be an option such as --help; any other word, the empty one included, is an
    // unknown command.
    if (argv[1][0] != '-') return parser.usage_error("unknown command '" + std::string(argv[1]) + "'");
    if (const std::optional<int> done = parser.parse(argc - 1, argv + 1)) return *done;
    // Options that parsed without ending the program still name no command.
    return parser.usage_error("no command given");
}
