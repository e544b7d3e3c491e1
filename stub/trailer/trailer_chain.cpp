// The trailer chain behind the archive: comments and the recovery record.
#include "startup/run_state.h"

void walk_trailers() {}
