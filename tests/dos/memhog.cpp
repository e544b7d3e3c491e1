// MEMHOG PARAGRAPHS PROGRAM [FLOOR]: runs PROGRAM (INT 21h AX=4B00h) with
// exactly PARAGRAPHS paragraphs for its program block, PSP included, and
// ends with PROGRAM's exit code (255 when memory cannot be arranged or the
// program cannot be run).
//
// With FLOOR (an offset from the program's PSP), it also measures how deep
// the program's stack went: it fills the block up to the top of the kept
// paragraphs with a pattern before the run and prints "STACK LOWEST\r\n"
// afterwards, LOWEST being the offset of the lowest byte at or above FLOOR
// that the run changed (the top when it changed none).
//
// DOS gives a program the largest free block and its environment copy the
// first free block that fits.  So the hog takes all memory, holes
// included, and then frees just two blocks: a small one for the
// environment and, behind a one-paragraph block it keeps so that the two
// cannot merge, one of PARAGRAPHS for the program.
#include "dos_args.h"
#include "platform/platform.h"
#include "startup/run_state.h"

namespace {

constexpr uint16_t kEnvironmentRoom = 64;  // paragraphs; the copy needs far fewer
constexpr uint8_t kPattern = 0xCC;

// The program's stack position across EXEC: DOS 2 returns from it with
// every register but CS:IP changed.
uint16_t g_saved_ss;
uint16_t g_saved_sp;

struct ExecBlock {
    uint16_t environment;  // 0: a copy of ours
    FarPtr command_tail;
    FarPtr fcb1;
    FarPtr fcb2;
} __attribute__((packed));

uint16_t largest_free_block() {
    uint16_t bx = 0xFFFF;
    uint16_t ax = 0x4800;
    asm volatile("int $0x21" : "+a"(ax), "+b"(bx) : : "cc", "memory");
    return bx;
}

bool allocate(uint16_t paragraphs, FarPtr* block) { return paragraphs > 0 && allocate_memory(paragraphs, block); }

// Takes every free block there is.
void take_all_free_memory() {
    FarPtr block;
    while (allocate(largest_free_block(), &block)) {
    }
}

bool resize_block(FarPtr block, uint16_t paragraphs) {
    bool carry;
    uint16_t ax = 0x4A00;
    asm volatile(
        "pushw %%es\n\t"
        "movw %w[segment], %%es\n\t"
        "int $0x21\n\t"
        "popw %%es"
        : "+a"(ax), "+b"(paragraphs), "=@ccc"(carry)
        : [segment] "r"(block.segment)
        : "memory");
    return !carry;
}

[[noreturn]] void fail(const char* message) {
    print_string(message);
    exit_program(255);
}

// INT 21h AX=4B00h: false when DOS could not run the program.
bool exec(const char* path, ExecBlock* block) {
    bool carry;
    uint16_t ax = 0x4B00;
    uint32_t bx = reinterpret_cast<uintptr_t>(block);
    uint32_t dx = reinterpret_cast<uintptr_t>(path);
    asm volatile(
        "pushl %%ebp\n\t"
        "movw %%ss, %%cs:%[ss]\n\t"
        "movw %%sp, %%cs:%[sp]\n\t"
        "int $0x21\n\t"
        "movw %%cs:%[ss], %%ss\n\t"
        "movw %%cs:%[sp], %%sp\n\t"
        "pushw %%cs\n\t"
        "popw %%ds\n\t"
        "pushw %%cs\n\t"
        "popw %%es\n\t"
        "popl %%ebp"
        : "+a"(ax), "=@ccc"(carry), [ss] "=m"(g_saved_ss), [sp] "=m"(g_saved_sp), "+b"(bx), "+d"(dx)
        :
        : "ecx", "esi", "edi", "memory");
    return !carry;
}

// Fills `count` bytes of far memory with kPattern.
void fill_pattern(FarPtr block, uint16_t count) {
    uint8_t pattern[256];
    for (uint8_t& b : pattern) b = kPattern;
    while (count > 0) {
        const uint16_t step = count < sizeof pattern ? count : sizeof pattern;
        far_copy_in(block, pattern, step);
        block = far_add(block, step);
        count = static_cast<uint16_t>(count - step);
    }
}

void print_number(uint16_t value) {
    if (value >= 10) print_number(static_cast<uint16_t>(value / 10));
    print_char(static_cast<char>('0' + value % 10));
}

}  // namespace

void stub_main() {
    char tail[dos_args::kTailBytes];
    char* p = dos_args::command_tail(tail);
    uint16_t paragraphs = 0;
    if (!dos_args::parse_number(dos_args::next_word(&p), 10, &paragraphs))
        fail("usage: MEMHOG PARAGRAPHS PROGRAM\r\n$");
    const char* program = dos_args::next_word(&p);
    uint16_t floor = 0;
    const bool measure = dos_args::parse_number(dos_args::next_word(&p), 10, &floor);
    const uint16_t top = paragraphs < kKeptParagraphs ? static_cast<uint16_t>(paragraphs * 16) : kKeptParagraphs * 16;

    // The largest block becomes the environment's room, the separator,
    // the program's block and the rest, in that order.
    const uint16_t largest = largest_free_block();
    FarPtr environment_room, separator, program_room;
    if (largest < kEnvironmentRoom + 1 + paragraphs + 3 || !allocate(largest, &environment_room))
        fail("MEMHOG: not that much memory\r\n$");
    take_all_free_memory();
    if (!resize_block(environment_room, kEnvironmentRoom) || !allocate(1, &separator) ||
        !allocate(paragraphs, &program_room))
        fail("MEMHOG: cannot arrange memory\r\n$");
    take_all_free_memory();
    if (measure) fill_pattern(program_room, top);
    free_memory(program_room);
    free_memory(environment_room);

    static char empty_tail[] = "\0\r";
    const FarPtr psp = far_from_near(nullptr);
    ExecBlock block{0, far_from_near(empty_tail), far_add(psp, 0x5C), far_add(psp, 0x6C)};
    if (!exec(program, &block)) fail("MEMHOG: cannot run the program\r\n$");
    uint16_t ax = 0x4D00;
    asm volatile("int $0x21" : "+a"(ax) : : "cc");
    if (measure) {
        // The block is free again, but nothing has been loaded into it.
        uint16_t lowest = floor;
        while (lowest < top && far_get8(far_add(program_room, lowest)) == kPattern) ++lowest;
        print_string("STACK $");
        print_number(lowest);
        print_string("\r\n$");
    }
    exit_program(static_cast<uint8_t>(ax));
}
