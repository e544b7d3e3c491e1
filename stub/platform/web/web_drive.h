// The DOS drives of the web build, in the module's memory.
//
// Drive D: holds the archive as D:\ARCHIVE.EXE, read-only but for the
// recovery repair, which writes its sectors into the archive's own bytes.
// Drive C: is where the run extracts: the stub's own temporary files live
// there in memory, and every other file it creates is handed to the page
// as it is written (web_page.h), so that the extracted data is never held
// here.  Paths resolve as DOS resolves them, with the name rules of
// platform/dos_names.h: 8.3 forms, blanks and dots, device names, the
// longest full path.
#pragma once

#include <stddef.h>
#include <stdint.h>

// The archive's own path, as the environment block names it.
constexpr char kWebArchivePath[] = "D:\\ARCHIVE.EXE";

// Starts a run with an empty drive C: and `archive` (size bytes, owned by
// the caller until the run ends) as D:\ARCHIVE.EXE.
void web_drive_reset(uint8_t* archive, uint32_t size);
