// DOS-style wildcards for picking files of an archive.
//
// '*' stands for any run of characters within one path part, '?' for any
// one character; letters match without regard to case; '/' in a pattern
// counts as '\'.  A pattern is matched against the whole stored path
// (DOCS\*.TXT) and against the bare name (*.TXT picks README.TXT in every
// folder).  As on DOS, a pattern ending in ".*" also takes a name without
// an extension, so "*.*" takes every file.
#pragma once

bool dos_wildcard_match(const char* pattern, const char* path);
