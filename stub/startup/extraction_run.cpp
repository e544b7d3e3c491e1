// The extraction run: directory unpack, counting pass, extraction pass.
#include "startup/run_state.h"

void extract_archive() { end_run(); }
