#include <cstdio>

#include "nax/commands.h"

int stream_command(int /*argc*/, char** /*argv*/) {
    std::fprintf(stderr, "nax stream: not built yet\n");
    return 2;
}
