// KEYMARK TICKS PATH: stays resident and marks each blocking key read
// (INT 16h AH=00h or 10h): TICKS timer ticks (18.2 a second) after the
// read began it creates the empty file PATH.001, at the next read PATH.002
// and so on, and closes it; then the read goes to the BIOS as it is.  PATH
// is a DOS path without an extension, D:\KEYREAD for instance, of at most
// kMostPathBytes bytes.  Exit code 1 for a malformed TICKS, a missing PATH
// or a longer one; otherwise it stays resident.
//
// A program that waits for a key has drawn all it means to show, so a
// watcher outside the machine that sees PATH.00n appear knows that the
// screen of the n-th wait is complete and stays so until a key comes.  The
// ticks let the emulated display catch up first: DOSBox applies a new
// video mode to its picture some 50 ms of machine time after the mode set,
// and until then shows the new memory in the old mode.  The count wraps
// from 999 to 000.
//
// The hook runs on its caller's stack with the caller's DS, so it is
// written in assembly and reaches its own data through CS.  It skips the
// mark (not the ticks) while DOS is busy (the InDOS flag is set), since
// INT 21h may not be entered again then: a key read from inside DOS goes
// unmarked.
#include "dos_args.h"
#include "platform/platform.h"
#include "startup/run_state.h"

// The longest PATH, and the name buffer: PATH, ".nnn" and the NUL.
#define KEYMARK_MOST_PATH_BYTES 64
#define KEYMARK_NAME_BYTES 69
#define KEYMARK_TEXT(x) #x
#define KEYMARK_NUMBER(x) KEYMARK_TEXT(x)

extern "C" {
extern char keymark_handler[];
extern uint16_t keymark_ticks;
extern FarPtr keymark_old;
extern FarPtr keymark_indos;
extern uint16_t keymark_last_digit;
extern char keymark_name[];
}

asm(R"(
    .pushsection .bss.keymark, "aw", @nobits
    .globl keymark_ticks, keymark_old, keymark_indos, keymark_last_digit, keymark_name
keymark_ticks: .skip 2
keymark_old: .skip 4
keymark_indos: .skip 4
keymark_last_digit: .skip 2
keymark_name: .skip )" KEYMARK_NUMBER(KEYMARK_NAME_BYTES) R"(
    .popsection

    .pushsection .text.keymark, "ax", @progbits
    .code16
    .globl keymark_handler
keymark_handler:
    testb $0xEF, %ah
    jnz .Lchain
    pushw %ax
    pushw %bx
    pushw %cx
    pushw %dx
    pushw %ds
# The tick count's low word at 0040:006Ch advances with every timer
# interrupt; HLT with interrupts enabled sleeps until the next one.
    movw $0x40, %bx
    movw %bx, %ds
    movw %cs:keymark_ticks, %cx
    sti
1:  jcxz 3f
    movw 0x6C, %bx
2:  hlt
    cmpw 0x6C, %bx
    je 2b
    decw %cx
    jmp 1b
3:  ldsw %cs:keymark_indos, %bx
    cmpb $0, (%bx)
    jne .Ldone
    pushw %cs
    popw %ds
# The extension counts up in decimal: a digit past '9' becomes '0' and
# carries into the digit in front, up to the dot.
    movw keymark_last_digit, %bx
4:  incb (%bx)
    cmpb $'9', (%bx)
    jbe 5f
    movb $'0', (%bx)
    decw %bx
    cmpb $'.', (%bx)
    jne 4b
5:  movb $0x3C, %ah
    xorw %cx, %cx
    movw $keymark_name, %dx
    int $0x21
    jc .Ldone
    movw %ax, %bx
    movb $0x3E, %ah
    int $0x21
.Ldone:
    popw %ds
    popw %dx
    popw %cx
    popw %bx
    popw %ax
.Lchain:
    ljmpw *%cs:keymark_old

    .code16gcc
    .popsection
)");

namespace {

constexpr uint16_t kMostPathBytes = KEYMARK_MOST_PATH_BYTES;
constexpr char kFirstExtension[] = ".000";  // the first read makes it .001
static_assert(kMostPathBytes + sizeof kFirstExtension <= KEYMARK_NAME_BYTES, "the name buffer holds PATH.nnn");

// ES:BX of a DOS call that returns a far pointer there (AH=34h, AX=3516h).
FarPtr dos_far_pointer(uint16_t ax) {
    uint16_t segment, offset;
    asm volatile(
        "pushw %%es\n\t"
        "int $0x21\n\t"
        "movw %%es, %1\n\t"
        "popw %%es"
        : "+a"(ax), "=r"(segment), "=b"(offset)
        :
        : "cc", "memory");
    return FarPtr{offset, segment};
}

[[noreturn]] void install() {
    keymark_indos = dos_far_pointer(0x3400);
    keymark_old = dos_far_pointer(0x3516);
    uint16_t ax = 0x2516;
    asm volatile("int $0x21" : "+a"(ax) : "d"(keymark_handler) : "cc", "memory");
    asm volatile("int $0x21" : : "a"(uint16_t{0x3100}), "d"(kKeptParagraphs) : "memory");
    __builtin_unreachable();
}

}  // namespace

void stub_main() {
    char tail[dos_args::kTailBytes];
    char* p = dos_args::command_tail(tail);
    if (!dos_args::parse_number(dos_args::next_word(&p), 10, &keymark_ticks)) exit_program(1);
    const char* path = dos_args::next_word(&p);
    uint16_t length = 0;
    while (path[length] != 0) ++length;
    if (length == 0 || length > kMostPathBytes) exit_program(1);
    for (uint16_t i = 0; i < length; ++i) keymark_name[i] = path[i];
    for (uint16_t i = 0; i < sizeof kFirstExtension; ++i) keymark_name[length + i] = kFirstExtension[i];
    keymark_last_digit = static_cast<uint16_t>(reinterpret_cast<uintptr_t>(keymark_name) + length + 3);
    install();
}
