#include <cstdio>

#include "nax/commands.h"

int list_command(int /*argc*/, char** /*argv*/) {
    std::fprintf(stderr, "nax list: not built yet\n");
    return 2;
}
