// Console primitives built on print_char / print_string.
#pragma once

#include <stdint.h>

// Prints the banner of the stub settings record, stored scrambled, up to its
// terminating byte.
void print_banner();
// Prints `value` in decimal: no sign, no leading zeros, no padding.
void print_decimal(uint16_t value);
// CR, 79 blanks, CR: the cursor ends at the start of a blank line.
void clear_line();
// CR, LF.
void new_line();
// Copies the NUL-terminated `source`, NUL included, to `destination`;
// returns the position just behind the copied NUL.
char* copy_string(char* destination, const char* source);
