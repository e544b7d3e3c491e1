// Standard input, output and error as a careless script or a service may
// start nax: closed.
#pragma once

namespace nax {

// Puts a stand-in on each of descriptors 0, 1 and 2 that is closed, so that
// no file nax opens takes its number: a transcript or a progress line
// written to "standard error" would otherwise land in the archive being
// written, and a key read from "standard input" come from an open file.
// The stand-in is /dev/null opened the other way round (for writing on 0,
// for reading on 1 and 2), so that using it still fails as a closed
// descriptor does, with EBADF.
void hold_standard_streams();

}  // namespace nax
