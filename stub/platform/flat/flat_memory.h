// Far memory and DOS memory blocks over one flat address space, where a
// FarPtr is a plain pointer: the platform layers that stand in for DOS (the
// host's and the web build's) share them.
#pragma once

#include <stdint.h>

// Conventional memory left for the program, in paragraphs: what it may keep
// of its own block plus what it may allocate.
void flat_memory_init(uint32_t free_paragraphs);
