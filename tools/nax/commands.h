// The subcommands of `nax`.  Each takes the arguments after its name and
// returns the process exit code.
#pragma once

int run_command(int argc, char** argv);
