#include <cstdio>

#include "nax/commands.h"

int pack_command(int /*argc*/, char** /*argv*/) {
    std::fprintf(stderr, "nax pack: not built yet\n");
    return 2;
}
