// Ctrl-C and Ctrl-Break on DOS.  DOS calls INT 23h when it finds Ctrl-C at a
// console call (and, with BREAK ON, at any call); left to DOS's own handler
// the program would be ended on the spot, with its files open and its
// temporary files on disk.  The stub's handler ends the run through
// stop_requested instead, which cleans up and exits with code 4.
//
// DOS enters the handler with the registers of the interrupted INT 21h
// call, DS possibly a far buffer's segment, on the program's own stack.
// The handler saves them all, reloads DS and ES from CS (CS = DS = ES = SS
// in the stub) and calls into the core.  stop_requested returns only while
// the run is already ending: then the registers are restored and IRET lets
// DOS carry on with the call.  DOS puts the vector back from the PSP when
// the program ends.
#include "platform/platform.h"

void install_break_handler() {
    // The handler is emitted here, out of line, so that the reference to
    // stop_requested is an operand the optimiser sees.  INT 21h AH=25h
    // sets vector AL to DS:DX.
    asm volatile(
        ".pushsection .text.dos_break, \"ax\", @progbits\n"
        "1:\n\t"
        "pushal\n\t"
        "pushw %%ds\n\t"
        "pushw %%es\n\t"
        "pushw %%cs\n\t"
        "popw %%ds\n\t"
        "pushw %%cs\n\t"
        "popw %%es\n\t"
        "cld\n\t"
        "movl %[code], %%eax\n\t"
        "calll %P[stop]\n\t"
        "popw %%es\n\t"
        "popw %%ds\n\t"
        "popal\n\t"
        "iretw\n"
        ".popsection\n\t"
        "movw $1b, %%dx\n\t"
        "movw $0x2523, %%ax\n\t"
        "int $0x21"
        :
        : [stop] "i"(stop_requested), [code] "i"(kStopExitCode)
        : "ax", "dx", "memory", "cc");
}
