// The program's entry: segments, .bss, the stack, then stub_main().
//
// DOS enters an MZ program with DS = ES = the PSP segment and CS, SS as
// the header says, both relative to the load segment (PSP + 0x10).  The
// image is linked at offset 0x100 of the PSP segment, so the first thing to
// do is to reload CS with the PSP segment by a far return; from then on
// CS = DS = ES = SS and every near pointer is an offset in that segment.
//
// The stack starts in the small area the header's minalloc covers, behind
// .bss.  The start code then asks DOS to shrink the program's block to the
// kept size; when that succeeds the stack moves to the top of the block
// before any C++ frame exists, so no pointer into the old stack can be
// left behind.  claim_memory() makes the same request again later and gets
// the same answer: when it fails, the banner and "Not enough memory!" run
// on the small stack.
#include "startup/run_state.h"

asm(R"(
    .pushsection .text.start, "ax", @progbits
    .globl _start
_start:
    pushw %ds
    pushw $1f
    lretw
1:
    movw %ds, %ax
    movw %ax, %ss
    movl $_initial_stack_top, %esp
    cld
    # DOS loaded the file's last page whole: appended archive bytes lie
    # where .bss begins.
    movw $_image_end, %di
    movw $_bss_end, %cx
    subw %di, %cx
    xorb %al, %al
    rep stosb
    movw $_kept_paragraphs, %bx
    movb $0x4A, %ah
    int $0x21
    jc 2f
    movl $_kept_top, %esp
2:
    calll _Z9stub_mainv
    .popsection
)");
