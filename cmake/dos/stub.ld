/* The DOS stub as an MZ executable, header included.
 *
 * The program runs with CS = DS = ES = SS = the segment of its program
 * prefix (PSP), like a .COM file: the load image starts at offset 0x100 of
 * that segment, so near pointers are plain offsets and the whole program,
 * stack included, lives in the first _kept_paragraphs * 16 bytes.
 *
 * The header asks for only a small stack behind .bss (minalloc), not for
 * the whole kept block: DOS refuses to load a program whose minalloc does
 * not fit, and then "Not enough memory!" could never be printed.  The start
 * code moves the stack to the top of the kept block once DOS has granted it.
 *
 * _kept_paragraphs comes from the command line (--defsym), taken from
 * kKeptParagraphs in stub/startup/run_state.h.
 */
OUTPUT_FORMAT(binary)
OUTPUT_ARCH(i386)
ENTRY(_start)

_header_bytes = 32;            /* the 28 header bytes, padded to 2 paragraphs */
_psp_bytes = 256;
/* The initial stack, behind .bss, carries the start code's DOS call and,
   when memory is short, the banner and "Not enough memory!".  The program's
   deepest chain of frames (gcc -fstack-usage: stub_main, the extraction,
   unpack, then from the saved stack position file_write, open_output,
   make_path and a DOS call) takes about 300 bytes, and the deepest stack
   measured in DOSBox over whole extractions, interrupts included, is 276
   bytes (tests/dos/test_extract.py checks it against this minimum); the
   rest is for interrupt handlers of resident programs, which run on
   whatever stack is current. */
_initial_stack_bytes = 512;
_minimum_stack_bytes = 512;

SECTIONS
{
    .header 0 : AT(0)
    {
        SHORT(0x5A4D)                                   /* "MZ" */
        SHORT(_file_bytes % 512)                        /* bytes in the last page, 0: full */
        SHORT((_file_bytes + 511) / 512)                /* pages, the last one counted */
        SHORT(0)                                        /* relocation entries */
        SHORT(_header_bytes / 16)                       /* header paragraphs */
        SHORT((_initial_stack_top - _image_end + 15) / 16)  /* minalloc */
        SHORT(0xFFFF)                                   /* maxalloc: all memory */
        SHORT(0)                                        /* SS, from the load segment */
        SHORT(_initial_stack_top - _psp_bytes)          /* SP */
        SHORT(0)                                        /* checksum */
        SHORT(_start - _psp_bytes)                      /* IP */
        SHORT(0)                                        /* CS, from the load segment */
        SHORT(0x1C)                                     /* relocation table offset */
        SHORT(0)                                        /* overlay number */
        . = _header_bytes;
    }

    .text _psp_bytes : AT(_header_bytes)
    {
        KEEP(*(.text.start))
        *(.text .text.*)
    }
    .rodata : { *(.rodata .rodata.*) }
    .data : { *(.data .data.*) }
    _image_end = .;
    _file_bytes = _header_bytes + _image_end - _psp_bytes;

    /* Zeroed by the start code: DOS loads the whole last 512-byte page of
       the file, so the first bytes of the appended archive land here. */
    .bss (NOLOAD) : { *(.bss .bss.*) *(COMMON) }
    _bss_end = .;
    _initial_stack_top = ALIGN(_bss_end, 4) + _initial_stack_bytes;
    _kept_top = _kept_paragraphs * 16;

    /* Anything here would need start-up code that the stub does not run. */
    .init_array : { *(.init_array .init_array.* .ctors .ctors.*) }
    .fini_array : { *(.fini_array .fini_array.* .dtors .dtors.*) }

    /DISCARD/ : { *(.comment) *(.note .note.*) *(.eh_frame .eh_frame_hdr) *(.gcc_except_table) }
}

ASSERT(SIZEOF(.init_array) == 0, "static constructors are not run on DOS")
ASSERT(SIZEOF(.fini_array) == 0, "static destructors are not run on DOS")
ASSERT(_bss_end + _minimum_stack_bytes <= _kept_top,
       "code, data, bss and stack exceed the paragraphs the stub keeps")
