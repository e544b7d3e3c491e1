// Files the host writes for the user beside a run (the pictures of
// `nax run --save-pictures`) and the outputs of the tools: what may stand
// where one is put, and writing one whole or not at all.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Why `output` may not be replaced, or "" when it may: a new name, or an
// existing regular file that is writable and has no other names.  A rename
// over anything else would put a new file where a device, pipe, symbolic
// link, folder, read-only file or one name of several stood, and lose what
// the user meant by it.
std::string host_output_refusal(const std::string& output);

// Writes `bytes` into a temporary file beside `output` and renames it into
// place, so that `output` is either the whole new file or left as it was.
// False, with `error` set to a message naming `output`, when it is refused or the
// write fails; no temporary file is left.  A signal that ends the process
// at once could leave it: the run's signals wait for its next platform
// operation (host_break.h), and nax pack's use pending_files.h.
bool host_write_whole(const std::string& output, const std::vector<uint8_t>& bytes, std::string& error);
