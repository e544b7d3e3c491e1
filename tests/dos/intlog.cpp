// INTLOG: a resident logger of the INT 21h calls whose effects DOSBox does
// not show on the host, for the tests to read back.
//
//   INTLOG        hooks INT 21h and stays resident (AH=31h), keeping its
//                 whole block, the log buffer included.
//   INTLOG DUMP   prints the resident copy's log as text lines, one per
//                 record; exit code 1 when no copy is resident.
//
// DOSBox creates files without their attributes, and reports success for
// AX=5701h (set a file's time) while leaving the host file's time alone, so
// the values a program passes are visible only here.  Logged, in call
// order:
//
//   CREATE aa NAME    AH=3Ch: attribute CL and the path at DS:DX
//   RESULT c hhhh     the outcome of that create: carry, then AX (the handle)
//   TIME hhhh tttt dddd   AX=5701h: handle BX, time CX, date DX
//   ATTR aa NAME      AX=4301h: attribute CL and the path at DS:DX
//   OVERFLOW          last line when the buffer filled up and records were lost
//
// The hook runs on its caller's stack with the caller's DS, so it is
// written in assembly and touches only its own segment through CS.  The
// dump finds the resident copy through a private call, AX=FE4Eh with
// BX=4158h, which the hook answers with AX=0, ES:BX = the log, CX = its
// length in bytes and DX = 1 when records were lost.
#include "dos_args.h"
#include "platform/platform.h"
#include "startup/run_state.h"

// The log's size and the room one record may take at most: tag, attribute,
// a path of up to 128 bytes and its NUL, with a margin.
#define INTLOG_BYTES 24576
#define INTLOG_RECORD_ROOM 160
#define INTLOG_TEXT(x) #x
#define INTLOG_NUMBER(x) INTLOG_TEXT(x)

extern "C" {
extern char intlog_handler[];
extern uint16_t intlog_used;
extern uint16_t intlog_overflow;
extern FarPtr intlog_old;
extern uint8_t intlog_buffer[];
}

asm(R"(
    .pushsection .bss.intlog, "aw", @nobits
    .globl intlog_used, intlog_overflow, intlog_old, intlog_buffer
intlog_used: .skip 2
intlog_overflow: .skip 2
intlog_old: .skip 4
intlog_buffer: .skip )" INTLOG_NUMBER(INTLOG_BYTES) R"(
    .popsection

    .pushsection .text.intlog, "ax", @progbits
    .code16
    .globl intlog_handler
intlog_handler:
    cmpb $0x3C, %ah
    je .Lcreate
    cmpw $0x5701, %ax
    je .Ltime
    cmpw $0x4301, %ax
    je .Lattr
    cmpw $0xFE4E, %ax
    jne .Lchain
    cmpw $0x4158, %bx
    je .Lquery
.Lchain:
    ljmpw *%cs:intlog_old

.Lquery:
    xorw %ax, %ax
    pushw %cs
    popw %es
    movw $intlog_buffer, %bx
    movw %cs:intlog_used, %cx
    movw %cs:intlog_overflow, %dx
    iretw

.Ltime:
    pushw %ax
    pushw %es
    pushw %di
    callw .Lopen_record
    jc 1f
    movb $'T', %al
    stosb
    movw %bx, %ax
    stosw
    movw %cx, %ax
    stosw
    movw %dx, %ax
    stosw
    callw .Lclose_record
1:  popw %di
    popw %es
    popw %ax
    jmp .Lchain

.Lattr:
    pushw %ax
    movb $'A', %al
    callw .Lname_record
    popw %ax
    jmp .Lchain

# The create is logged before and after the call, so that its handle is
# known.  The call's carry goes back to the caller in the flags of its
# interrupt frame, whose other flags (IF among them) stay as they were.
.Lcreate:
    pushw %ax
    movb $'C', %al
    callw .Lname_record
    popw %ax
    pushfw
    lcallw *%cs:intlog_old
    pushw %bp
    movw %sp, %bp
    pushw %ax
    pushw %bx
    pushw %di
    pushw %es
    sbbw %bx, %bx
    negw %bx
    andw $0xFFFE, 6(%bp)
    orw %bx, 6(%bp)
    callw .Lopen_record
    jc 1f
    movb $'R', %al
    stosb
    movb %bl, %al
    stosb
    movw -2(%bp), %ax
    stosw
    callw .Lclose_record
1:  popw %es
    popw %di
    popw %bx
    popw %ax
    popw %bp
    iretw

# AL = tag, CL = attribute, DS:DX = NUL-terminated path; keeps all
# registers but AH and the flags.
.Lname_record:
    pushw %cx
    pushw %si
    pushw %di
    pushw %es
    movb %al, %ah
    callw .Lopen_record
    jc 2f
    movb %ah, %al
    stosb
    movb %cl, %al
    stosb
    movw %dx, %si
    movw $128, %cx
1:  lodsb
    stosb
    testb %al, %al
    loopnz 1b
    jz 3f
    xorb %al, %al
    stosb
3:  callw .Lclose_record
2:  popw %es
    popw %di
    popw %si
    popw %cx
    retw

# ES:DI = the free room of the log and DF clear, or carry set (and the
# overflow noted) when a record might not fit.
.Lopen_record:
    pushw %cs
    popw %es
    movw %cs:intlog_used, %di
    cmpw $()" INTLOG_NUMBER(INTLOG_BYTES) "-" INTLOG_NUMBER(INTLOG_RECORD_ROOM) R"(), %di
    jae 1f
    addw $intlog_buffer, %di
    cld
    clc
    retw
1:  movw $1, %cs:intlog_overflow
    stc
    retw

.Lclose_record:
    subw $intlog_buffer, %di
    movw %di, %cs:intlog_used
    retw

    .code16gcc
    .popsection
)");

namespace {

constexpr uint16_t kStdout = 1;

char g_line[200];
uint16_t g_line_length;

void put(char c) {
    if (g_line_length < sizeof g_line) g_line[g_line_length++] = c;
}

void put_text(const char* text) {
    while (*text != 0) put(*text++);
}

void put_hex(uint16_t value, uint8_t digits) {
    put(' ');
    while (digits-- > 0) put("0123456789ABCDEF"[(value >> (digits * 4)) & 15]);
}

// Writes the line with CR LF through handle 1: paths may hold '$', which
// print_string would take as their end.
void end_line() {
    put('\r');
    put('\n');
    uint16_t done;
    write_file(kStdout, far_from_near(g_line), g_line_length, &done);
    g_line_length = 0;
}

uint16_t get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// Prints the records of log[0, length); a record cut short ends the dump.
void dump(const uint8_t* log, uint16_t length, bool overflow) {
    uint16_t at = 0;
    while (at < length) {
        const uint8_t tag = log[at++];
        if (tag == 'C' || tag == 'A') {
            put_text(tag == 'C' ? "CREATE" : "ATTR");
            put_hex(log[at++], 2);
            put(' ');
            while (at < length && log[at] != 0) put(static_cast<char>(log[at++]));
            ++at;
        } else if (tag == 'R') {
            put_text("RESULT");
            put_hex(log[at], 1);
            put_hex(get16(log + at + 1), 4);
            at = static_cast<uint16_t>(at + 3);
        } else if (tag == 'T') {
            put_text("TIME");
            for (int i = 0; i < 3; ++i, at = static_cast<uint16_t>(at + 2)) put_hex(get16(log + at), 4);
        } else {
            put_text("BAD RECORD");
            end_line();
            return;
        }
        end_line();
    }
    if (overflow) {
        put_text("OVERFLOW");
        end_line();
    }
}

void install() {
    uint16_t ax = 0x3521;
    uint16_t old_segment, old_offset;
    asm volatile(
        "pushw %%es\n\t"
        "int $0x21\n\t"
        "movw %%es, %1\n\t"
        "popw %%es"
        : "+a"(ax), "=r"(old_segment), "=b"(old_offset)
        :
        : "cc", "memory");
    intlog_old = FarPtr{old_offset, old_segment};
    ax = 0x2521;
    asm volatile("int $0x21" : "+a"(ax) : "d"(intlog_handler) : "cc", "memory");
    asm volatile("int $0x21" : : "a"(uint16_t{0x3100}), "d"(kKeptParagraphs) : "memory");
    __builtin_unreachable();
}

}  // namespace

static_assert(INTLOG_BYTES <= 0xFFFF - INTLOG_RECORD_ROOM, "the log's offsets are 16-bit");

void stub_main() {
    char tail[dos_args::kTailBytes];
    char* p = dos_args::command_tail(tail);
    const char* word = dos_args::next_word(&p);
    if (*word == 0) install();
    if ((*word | 0x20) != 'd') {
        put_text("usage: INTLOG [DUMP]");
        end_line();
        exit_program(2);
    }
    uint16_t ax = 0xFE4E, bx = 0x4158, segment = 0, cx = 0, dx = 0;
    asm volatile(
        "pushw %%es\n\t"
        "int $0x21\n\t"
        "movw %%es, %2\n\t"
        "popw %%es"
        : "+a"(ax), "+b"(bx), "=r"(segment), "=c"(cx), "=d"(dx)
        :
        : "cc", "memory");
    if (ax != 0) {
        put_text("INTLOG: not resident");
        end_line();
        exit_program(1);
    }
    far_copy_out(intlog_buffer, FarPtr{bx, segment}, cx);
    dump(intlog_buffer, cx, dx != 0);
    exit_program(0);
}
