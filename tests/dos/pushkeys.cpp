// PUSHKEYS WORD...: puts keystrokes into the BIOS keyboard buffer with
// INT 16h AH=05h, so that the next program's INT 16h reads find them.  Each
// WORD is four hex digits, the scan code then the character code (011B is
// Esc, 1579 is "y").  The buffer holds 15 keys; exit code 1 when it is full
// or a word is malformed, 0 otherwise.
#include "dos_args.h"
#include "platform/platform.h"
#include "startup/run_state.h"

namespace {

// False when the buffer is full.
bool push_key(uint16_t scan_and_char) {
    uint16_t ax = 0x0500;
    asm volatile("int $0x16" : "+a"(ax) : "c"(scan_and_char) : "cc", "memory");
    return static_cast<uint8_t>(ax) == 0;
}

}  // namespace

void stub_main() {
    char tail[dos_args::kTailBytes];
    char* p = dos_args::command_tail(tail);
    for (;;) {
        const char* word = dos_args::next_word(&p);
        if (*word == 0) exit_program(0);
        uint16_t key = 0;
        if (!dos_args::parse_number(word, 16, &key) || !push_key(key)) exit_program(1);
    }
}
