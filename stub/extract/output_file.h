// Opening the current file's output: its line on the screen, the overwrite
// question, and its creation with missing directories made on demand.
#pragma once

#include "platform/platform.h"

// The file being written, once open_output has set output_state to open.
extern FileHandle g_output_file;
// Set by the answer A, never cleared: existing files are overwritten
// without a question.
extern bool g_overwrite_all;

// Announces CurrentFile, asks before an existing file is overwritten and
// creates it; sets output_state to open (g_output_file ready) or skipped.
void open_output();
// Creates the directories that `path` names before its last component,
// relative to the current directory, and leaves the current directory as
// it found it.  `path` is changed while it works and restored.
bool make_path(char* path);
