// The subcommands of `nax`.  Each takes the arguments after its name and
// returns the process exit code.
#pragma once

int run_command(int argc, char** argv);
int pack_command(int argc, char** argv);
int list_command(int argc, char** argv);
int test_command(int argc, char** argv);
int stream_command(int argc, char** argv);
