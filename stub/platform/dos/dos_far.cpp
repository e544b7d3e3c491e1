// Far memory on DOS: a FarPtr is a segment:offset pair.  The primitives
// load the segment into FS for single accesses, or into DS or ES around one
// string instruction, and restore the segment registers the compiled code
// relies on (DS = ES = the program's segment).
#include "platform/far.h"

namespace {

inline uint16_t near_offset(const void* p) { return static_cast<uint16_t>(reinterpret_cast<uintptr_t>(p)); }

}  // namespace

FarPtr far_add(FarPtr p, uint16_t bytes) { return FarPtr{static_cast<uint16_t>(p.offset + bytes), p.segment}; }

FarPtr far_from_near(void* p) {
    uint16_t segment;
    asm("movw %%ds, %0" : "=r"(segment));
    return FarPtr{near_offset(p), segment};
}

uint8_t far_get8(FarPtr p) {
    uint8_t value;
    asm volatile("movw %w1, %%fs\n\tmovb %%fs:(%k2), %0"
                 : "=q"(value)
                 : "r"(p.segment), "r"(uint32_t{p.offset})
                 : "memory");
    return value;
}

uint16_t far_get16(FarPtr p) {
    uint16_t value;
    asm volatile("movw %w1, %%fs\n\tmovw %%fs:(%k2), %0"
                 : "=r"(value)
                 : "r"(p.segment), "r"(uint32_t{p.offset})
                 : "memory");
    return value;
}

uint32_t far_get32(FarPtr p) {
    uint32_t value;
    asm volatile("movw %w1, %%fs\n\tmovl %%fs:(%k2), %0"
                 : "=r"(value)
                 : "r"(p.segment), "r"(uint32_t{p.offset})
                 : "memory");
    return value;
}

void far_copy_out(void* destination, FarPtr source, uint16_t count) {
    uint16_t from = source.offset;
    uint16_t to = near_offset(destination);
    asm volatile(
        "pushw %%ds\n\t"
        "movw %w[segment], %%ds\n\t"
        "rep movsb\n\t"
        "popw %%ds"
        : "+S"(from), "+D"(to), "+c"(count)
        : [segment] "r"(source.segment)
        : "memory");
}

void far_copy_in(FarPtr destination, const void* source, uint16_t count) {
    uint16_t from = near_offset(source);
    uint16_t to = destination.offset;
    asm volatile(
        "pushw %%es\n\t"
        "movw %w[segment], %%es\n\t"
        "rep movsb\n\t"
        "popw %%es"
        : "+S"(from), "+D"(to), "+c"(count)
        : [segment] "r"(destination.segment)
        : "memory");
}

void far_xor_in(FarPtr destination, const void* source, uint16_t count) {
    uint16_t from = near_offset(source);
    uint16_t to = destination.offset;
    uint16_t words = count / 4;
    if (words == 0) return;
    asm volatile(
        "movw %w[segment], %%fs\n"
        "1:\n\t"
        "lodsl\n\t"
        "xorl %%eax, %%fs:(%%di)\n\t"
        "addw $4, %%di\n\t"
        "loop 1b"
        : "+S"(from), "+D"(to), "+c"(words)
        : [segment] "r"(destination.segment)
        : "eax", "memory", "cc");
}

// Sixteen instructions a word: the word XORed in, then its four bytes (AL,
// AH, and again after the shift) through the check value in DX, three
// instructions each.  BX holds the distance from the source to the
// destination, so that SI alone walks both.
uint8_t far_xor_check(FarPtr destination, const void* source, uint16_t count) {
    uint16_t from = near_offset(source);
    const uint16_t distance = static_cast<uint16_t>(destination.offset - from);
    uint16_t words = count / 4;
    uint16_t v = 0x5A37;
    asm volatile(
        "jcxz 2f\n\t"
        "movw %w[segment], %%fs\n"
        "1:\n\t"
        "lodsl\n\t"
        "xorl %%eax, %%fs:-4(%%bx,%%si)\n\t"
        "xorb %%al, %%dl\n\t"
        "rolw $3, %%dx\n\t"
        "addb %%dh, %%dl\n\t"
        "xorb %%ah, %%dl\n\t"
        "rolw $3, %%dx\n\t"
        "addb %%dh, %%dl\n\t"
        "shrl $16, %%eax\n\t"
        "xorb %%al, %%dl\n\t"
        "rolw $3, %%dx\n\t"
        "addb %%dh, %%dl\n\t"
        "xorb %%ah, %%dl\n\t"
        "rolw $3, %%dx\n\t"
        "addb %%dh, %%dl\n\t"
        "loop 1b\n"
        "2:"
        : "+S"(from), "+c"(words), "+d"(v)
        : [segment] "r"(destination.segment), "b"(distance)
        : "eax", "memory", "cc");
    return static_cast<uint8_t>(v ^ v >> 8);
}

void far_xor_check_sectors(FarPtr parity, uint16_t size, uint16_t area_count, uint16_t area, const uint8_t* source,
                           uint16_t count, uint8_t* checks) {
    for (uint16_t k = 0; k < count; ++k) {
        checks[k] = far_xor_check(far_add(parity, static_cast<uint16_t>(area * size)), source, size);
        source += size;
        if (++area == area_count) area = 0;
    }
}

// Whole 32-bit words, then the last 1 to 3 bytes with the key masked: that
// word spans up to 3 bytes behind the data, which must be addressable and
// keep their values (x ^ 0).
void far_xor_key(FarPtr buffer, uint16_t count, uint32_t rotated_key) {
    uint16_t to = buffer.offset;
    uint16_t words = count / 4;
    const uint16_t tail = count % 4;
    const uint32_t tail_key = tail == 0 ? 0 : rotated_key & ((uint32_t{1} << (8 * tail)) - 1);
    asm volatile(
        "movw %w[segment], %%fs\n\t"
        "jcxz 2f\n"
        "1:\n\t"
        "xorl %[key], %%fs:(%%di)\n\t"
        "addw $4, %%di\n\t"
        "loop 1b\n"
        "2:\n\t"
        "testl %[tail_key], %[tail_key]\n\t"
        "jz 3f\n\t"
        "xorl %[tail_key], %%fs:(%%di)\n"
        "3:"
        : "+D"(to), "+c"(words)
        : [segment] "r"(buffer.segment), [key] "r"(rotated_key), [tail_key] "r"(tail_key)
        : "memory", "cc");
}

void far_crc32_table(FarPtr table) {
    uint16_t to = table.offset;
    asm volatile(
        "pushw %%es\n\t"
        "movw %w[segment], %%es\n\t"
        "xorl %%ecx, %%ecx\n"
        "1:\n\t"
        "movl %%ecx, %%eax\n\t"
        "movb $8, %%dl\n"
        "2:\n\t"
        "shrl $1, %%eax\n\t"
        "jnc 3f\n\t"
        "xorl $0xEDB88320, %%eax\n"
        "3:\n\t"
        "decb %%dl\n\t"
        "jnz 2b\n\t"
        "stosl\n\t"
        "incb %%cl\n\t"
        "jnz 1b\n\t"
        "popw %%es"
        : "+D"(to)
        : [segment] "rm"(table.segment)
        : "eax", "ecx", "edx", "memory", "cc");
}

// Five instructions a byte: the data through DS:SI, the table through FS
// with a scaled 32-bit index (its offsets stay below 64 KB).  EAX is
// cleared once: LODSB and the XOR change only AL, so EAX stays the index.
// SI and BX are the only registers the caller keeps.
uint32_t far_crc32(uint32_t crc, FarPtr data, uint16_t count, FarPtr table) {
    uint16_t from = data.offset;
    uint16_t segment = data.segment;
    asm volatile(
        "jcxz 2f\n\t"
        "movw %w[table_segment], %%fs\n\t"
        "pushw %%ds\n\t"
        "movw %%ax, %%ds\n\t"
        "xorl %%eax, %%eax\n"
        "1:\n\t"
        "lodsb\n\t"
        "xorb %%dl, %%al\n\t"
        "shrl $8, %[crc]\n\t"
        "xorl %%fs:(%[table],%%eax,4), %[crc]\n\t"
        "loop 1b\n\t"
        "popw %%ds\n"
        "2:"
        : [crc] "+d"(crc), "+S"(from), "+c"(count), "+a"(segment)
        : [table_segment] "rm"(table.segment), [table] "b"(uint32_t{table.offset})
        : "memory", "cc");
    return crc;
}
