// The DOS symbol loop: the plain loop of unpack_loop.cpp in 386 code, with
// the same top-ups, flush tests and stops, for the speed of the one loop the
// DOS program spends its time in.  It runs with DS = ES = SS = the work
// area's segment, the work area at offset 0, and addresses its fields
// directly.
//
// Registers:
//   EDX  the accumulator (BitReader::bits)     BL  its bit count
//   DI   P, the output position                BP  the table of a tree walk
//   EAX, ECX, ESI, BH: scratch
//
// Costs, in instructions (DOSBox counts one cycle for each, and one for each
// byte a `rep movsb` moves): a literal of a code of up to 8 bits takes 13, a
// match about 50 plus its length, a top-up 14, a tree walk about 10 a bit.
//
// A top-up takes one 16-bit word wherever the plain loop takes one, so that
// the ReadCallback comes at the same points and a stream cut short stops at
// the same test.  The one difference: where the plain loop's tree walk
// reloads 32 bits at once, this one takes 16 and the next top-up takes the
// other word, which is then already in the buffer; nothing outside sees it.
#include "decoder/native_loop.h"

#include "decoder/decode_table.h"
#include "decoder/work_area.h"

using namespace work_area;

namespace native_loop {

End symbols(uint8_t* area, BitReader& reader, uint16_t& out, uint16_t run, uint16_t& next_run) {
    (void)area;  // offset 0 of DS
    uint32_t bits = reader.bits;
    uint32_t count = reader.count;
    uint32_t to = out;
    uint32_t end;
    uint16_t distance;
    asm volatile(
        // A literal/slot symbol.  A lookup entry is L << 11 | symbol for a
        // code of L <= 8 bits (bit 15 clear), 0xF800 + pair for a tree walk;
        // it is a short literal when bits 15 and 8..10 are all clear.
        ".Lsymbol%=:\n\t"
        "cmpb $8, %%bl\n\t"
        "jb .Ltop_up_symbol%=\n"
        ".Llookup_symbol%=:\n\t"
        "movzbl %%dl, %%esi\n\t"
        "movw %c[literal_lookup](,%%esi,2), %%ax\n\t"
        "testw $0x8700, %%ax\n\t"
        "jnz .Lnot_short_literal%=\n\t"
        "movb %%ah, %%cl\n\t"
        "shrb $3, %%cl\n\t"
        "shrl %%cl, %%edx\n\t"
        "subb %%cl, %%bl\n"
        ".Lliteral%=:\n\t"
        "stosb\n\t"
        "decw %[run]\n\t"
        "jnz .Lsymbol%=\n\t"
        "movw $16, %[run]\n"
        // A flush test; `run` holds the run behind it.
        ".Ltest%=:\n\t"
        "cmpw %[threshold], %%di\n\t"
        "jae .Lstop_at_test%=\n\t"
        "cmpb $0, %c[overrun]\n\t"
        "je .Lsymbol%=\n"
        ".Lstop_at_test%=:\n\t"
        "xorl %%eax, %%eax\n\t"
        "jmp .Ldone%=\n"

        ".Ltop_up_symbol%=:\n\t"
        "callw .Lappend%=\n\t"
        "jmp .Llookup_symbol%=\n"

        ".Lnot_short_literal%=:\n\t"
        "js .Ltree_symbol%=\n\t"
        "movb %%ah, %%cl\n\t"
        "shrb $3, %%cl\n\t"
        "shrl %%cl, %%edx\n\t"
        "subb %%cl, %%bl\n"
        // AL = the distance slot s; s >= 2 takes s - 1 extra bits.
        ".Lslot%=:\n\t"
        "cmpb $2, %%al\n\t"
        "jb .Lnear_slot%=\n\t"
        "movb %%al, %%bh\n\t"
        "movb %%al, %%cl\n\t"
        "decb %%cl\n\t"
        "cmpb %%cl, %%bl\n\t"
        "jae .Lhave_extra%=\n\t"
        "callw .Lappend%=\n\t"
        "movb %%bh, %%cl\n\t"
        "decb %%cl\n"
        ".Lhave_extra%=:\n\t"
        "movl $1, %%esi\n\t"
        "shll %%cl, %%esi\n\t"
        "leal -1(%%esi), %%eax\n\t"
        "andl %%edx, %%eax\n\t"
        "shrl %%cl, %%edx\n\t"
        "subb %%cl, %%bl\n\t"
        "cmpw %[end_of_block_extra], %%ax\n\t"
        "je .Lend_of_block%=\n\t"
        "leal 1(%%eax,%%esi), %%eax\n\t"
        "jmp .Lhave_distance%=\n"
        ".Lnear_slot%=:\n\t"
        "cbw\n\t"
        "incw %%ax\n"
        // The length symbol.
        ".Lhave_distance%=:\n\t"
        "movw %%ax, %[distance]\n\t"
        "cmpb $8, %%bl\n\t"
        "jae .Llookup_length%=\n\t"
        "callw .Lappend%=\n"
        ".Llookup_length%=:\n\t"
        "movzbl %%dl, %%esi\n\t"
        "movw %c[length_lookup](,%%esi,2), %%ax\n\t"
        "testw %%ax, %%ax\n\t"
        "js .Ltree_length%=\n\t"
        "movb %%ah, %%cl\n\t"
        "shrb $3, %%cl\n\t"
        "shrl %%cl, %%edx\n\t"
        "subb %%cl, %%bl\n\t"
        "andw $0x7FF, %%ax\n"
        // The match: from P - distance, or that plus 0x8000 when it is
        // below 0, byte after byte upward.
        ".Lcopy%=:\n\t"
        "leaw %c[shortest_match](%%eax), %%cx\n\t"
        "movw %%di, %%si\n\t"
        "subw %[distance], %%si\n\t"
        "jae .Lcopy_from%=\n\t"
        "addw %[window_size], %%si\n"
        ".Lcopy_from%=:\n\t"
        "rep movsb\n\t"
        "movw $1, %[run]\n\t"
        "jmp .Ltest%=\n"

        ".Ltree_symbol%=:\n\t"
        "movw %[literal_table], %%bp\n\t"
        "callw .Lwalk%=\n\t"
        "cmpw $256, %%ax\n\t"
        "jb .Lliteral%=\n\t"
        "jmp .Lslot%=\n"
        ".Ltree_length%=:\n\t"
        "movw %[length_table], %%bp\n\t"
        "callw .Lwalk%=\n\t"
        "jmp .Lcopy%=\n"

        ".Lend_of_block%=:\n\t"
        "movl $1, %%eax\n\t"
        "jmp .Ldone%=\n"

        // AX = a tree entry, BP = the table: walks the node array one bit at
        // a time and returns the symbol in AX.
        ".Lwalk%=:\n\t"
        "shrl $8, %%edx\n\t"
        "subb $8, %%bl\n\t"
        "andw $0x7FE, %%ax\n"
        ".Lwalk_pair%=:\n\t"
        "movw %%ax, %%si\n\t"
        "testb %%bl, %%bl\n\t"
        "jnz .Lwalk_bit%=\n\t"
        "pushw %%si\n\t"
        "callw .Lappend%=\n\t"
        "popw %%si\n"
        ".Lwalk_bit%=:\n\t"
        "decb %%bl\n\t"
        "shrl $1, %%edx\n\t"
        "jnc .Lwalk_slot%=\n\t"
        "addw $2, %%si\n"
        ".Lwalk_slot%=:\n\t"
        "movw (%%bp,%%si), %%ax\n\t"
        "testw %%ax, %%ax\n\t"
        "jg .Lwalk_pair%=\n\t"
        "negw %%ax\n\t"
        "retw\n"

        // Puts the next input word above the BL bits held; past the end of
        // the buffer next_input_word refills it or makes up a zero word.
        // Clobbers EAX, ECX and SI.
        ".Lappend%=:\n\t"
        "movw %c[position], %%si\n\t"
        "cmpw %c[input_end], %%si\n\t"
        "jae .Lappend_slow%=\n\t"
        "movzwl (%%si), %%eax\n\t"
        "addw $2, %%si\n\t"
        "movw %%si, %c[position]\n"
        ".Lappend_word%=:\n\t"
        "movb %%bl, %%cl\n\t"
        "shll %%cl, %%eax\n\t"
        "orl %%eax, %%edx\n\t"
        "addb $16, %%bl\n\t"
        "retw\n"
        ".Lappend_slow%=:\n\t"
        "pushl %%edx\n\t"
        "xorl %%eax, %%eax\n\t"
        "calll %P[next_word]\n\t"
        "popl %%edx\n\t"
        "movzwl %%ax, %%eax\n\t"
        "jmp .Lappend_word%=\n"
        ".Ldone%=:"
        : "=a"(end), "+d"(bits), "+b"(count), "+D"(to), [run] "+m"(run), [distance] "=m"(distance)
        : [literal_lookup] "i"(kLiteralTable - kLookupSize), [length_lookup] "i"(kLengthTable - kLookupSize),
          [literal_table] "i"(kLiteralTable), [length_table] "i"(kLengthTable), [threshold] "i"(kFlushThreshold),
          [overrun] "i"(kInputOverrun), [position] "i"(kInputPosition), [input_end] "i"(kInputEnd),
          [end_of_block_extra] "i"(0x3FFF), [shortest_match] "i"(3), [window_size] "i"(kWindowSize),
          [next_word] "i"(next_input_word)
        : "ecx", "esi", "ebp", "memory", "cc");
    reader.bits = bits;
    reader.count = static_cast<uint16_t>(count & 0xFF);
    out = static_cast<uint16_t>(to);
    next_run = run;
    return end == 0 ? End::test : End::end_of_block;
}

}  // namespace native_loop
