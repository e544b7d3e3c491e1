// The escape sequences of DOS console output, read byte by byte into the
// actions ANSI.SYS takes, for layers that draw DOS text on something else
// (a terminal, a cell model).  Platform-free: fixed-width types, no heap.
#pragma once

#include <stdint.h>

constexpr uint8_t kAnsiMaxParams = 16;
constexpr uint8_t kAnsiMaxSequenceBytes = 64;

enum class AnsiOp : uint8_t {
    text,             // `byte` is a character (control characters included) to show
    sgr,              // set graphic rendition: attributes and colours
    cursor_position,  // row params[0], column params[1], from 1; 0 or missing is 1
    cursor_up,        // by params[0] rows (0 or missing: 1), not beyond the screen
    cursor_down,
    cursor_forward,
    cursor_back,
    save_cursor,
    restore_cursor,
    erase_display,  // params[0]: 2 the whole screen and the cursor home, 0 below, 1 above
    erase_line,     // params[0]: 0 (or missing) to the end of the line, 1 to its start, 2 whole
};

struct AnsiAction {
    AnsiOp op;
    uint8_t byte;  // text: the character
    uint8_t param_count;
    uint16_t params[kAnsiMaxParams];  // missing ones are 0
    // The sequence as it came, ESC to final byte (sequences only).
    const uint8_t* raw;
    uint8_t raw_size;
};

struct AnsiParser {
    uint8_t state = 0;
    uint8_t raw_count = 0;
    uint8_t param_count = 0;
    bool private_mark = false;
    uint16_t params[kAnsiMaxParams] = {};
    uint8_t raw[kAnsiMaxSequenceBytes] = {};
};

// Takes one byte; true when it completes an action, which `action` then
// describes (a sequence's raw bytes stay valid until the next call).  False
// while a sequence is still open or when the byte ends one that is dropped.
bool ansi_feed(AnsiParser& parser, uint8_t c, AnsiAction& action);

// params[index], or `fallback` when it is missing or 0.
uint16_t ansi_param(const AnsiAction& action, uint8_t index, uint16_t fallback);

// A text attribute (foreground in bits 0-3 with bit 3 bright, background in
// bits 4-6, blink in bit 7) after an SGR action, as ANSI.SYS sets it.
uint8_t ansi_sgr_attribute(uint8_t attribute, const AnsiAction& action);

// The attribute DOS text has before any SGR, and after SGR 0: grey on black.
constexpr uint8_t kAnsiDefaultAttribute = 0x07;
