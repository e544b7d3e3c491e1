# The DOS stub: the stub core and stub/platform/dos compiled with g++ -m16
# for 386 real mode, linked by GNU ld with cmake/dos/stub.ld, which writes
# the MZ header itself and checks the memory budget.
#
# Defines the target `dos_stub`, NAX_DOS_STUB (the image's path) and the
# function nax_dos_program() for the small DOS programs the tests use.

find_program(NAX_DOS_READELF NAMES readelf REQUIRED)
find_program(NAX_DOS_NM NAMES nm REQUIRED)
find_program(NAX_DOS_OBJDUMP NAMES objdump REQUIRED)
find_package(Python3 REQUIRED COMPONENTS Interpreter)

set(NAX_DOS_DIR ${CMAKE_SOURCE_DIR}/cmake/dos)
set(NAX_DOS_LINKER_SCRIPT ${NAX_DOS_DIR}/stub.ld)
set(NAX_DOS_OBJECT_DIR ${CMAKE_BINARY_DIR}/dos/obj)

# Real-mode code from a 32-bit compiler: -m16 makes the assembler prefix
# 32-bit operations, so the code runs in real mode on a 386 with near
# pointers as 32-bit values whose upper half is 0.  -mregparm=3 and the
# size options save about a fifth of the code.
set(NAX_DOS_CXXFLAGS
  -m16 -march=i386 -Os -std=c++17
  -ffreestanding -nostdlib -fno-exceptions -fno-rtti -fno-threadsafe-statics
  -fno-pic -fno-asynchronous-unwind-tables -fno-stack-protector
  -fomit-frame-pointer -mregparm=3 -mpreferred-stack-boundary=2
  -ffunction-sections -fdata-sections
  # Offset 0 is a real address: the work area starts there.
  -fno-delete-null-pointer-checks
  -DNAX_DOS
  -I${CMAKE_SOURCE_DIR}/stub -I${CMAKE_BINARY_DIR}/generated
  ${NAX_WARNINGS})

# Code that runs with DS = SS = the work area's segment (the decoder, the
# DOS unpack frame, the string functions it may call) must not reach the
# program's data: no jump tables, no lookup tables made from switches, no
# data at all.  check_stub.py verifies it in the linked program.
set(NAX_DOS_FRAME_FLAGS -fno-jump-tables -fno-tree-switch-conversion -fno-tree-loop-distribute-patterns)

# The paragraphs the stub keeps, from the one place the core defines them.
file(STRINGS ${CMAKE_SOURCE_DIR}/stub/startup/run_state.h kept_line REGEX "kKeptParagraphs = [0-9]+")
string(REGEX REPLACE ".*kKeptParagraphs = ([0-9]+).*" "\\1" NAX_DOS_KEPT_PARAGRAPHS "${kept_line}")
if(NOT NAX_DOS_KEPT_PARAGRAPHS)
  message(FATAL_ERROR "kKeptParagraphs not found in stub/startup/run_state.h")
endif()

# Link-time optimisation inlines single-use functions across files and
# drops unused arguments: it saves about 1.7 KB (13%) of the code, which the
# memory budget needs.  The flags above are per function and survive it;
# check_stub.py checks the work-segment code in the linked program.
set(NAX_DOS_LTO_FLAGS -flto -flto-partition=one)

# nax_dos_compile(OUT_VAR SOURCE...): one object per source, placed by the
# source's path under the source tree.
function(nax_dos_compile out_var)
  set(objects)
  foreach(source ${ARGN})
    file(RELATIVE_PATH relative ${CMAKE_SOURCE_DIR} ${source})
    set(object ${NAX_DOS_OBJECT_DIR}/${relative}.o)
    get_filename_component(object_dir ${object} DIRECTORY)
    set(flags ${NAX_DOS_CXXFLAGS})
    if(relative MATCHES "^stub/decoder/" OR relative MATCHES "^stub/platform/dos/dos_(unpack|runtime|symbol_loop)\\.cpp$")
      list(APPEND flags ${NAX_DOS_FRAME_FLAGS})
    endif()
    list(APPEND flags ${NAX_DOS_LTO_FLAGS})
    add_custom_command(OUTPUT ${object}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${object_dir}
      COMMAND ${CMAKE_CXX_COMPILER} ${flags} -MD -MF ${object}.d -c ${source} -o ${object}
      DEPENDS ${source}
      DEPFILE ${object}.d
      COMMENT "DOS: compiling ${relative}"
      VERBATIM COMMAND_EXPAND_LISTS)
    list(APPEND objects ${object})
  endforeach()
  set(${out_var} ${objects} PARENT_SCOPE)
endfunction()

# nax_dos_link_commands(IMAGE ELF MAP): sets NAX_DOS_LINK_IMAGE, the link
# of the MZ image, and NAX_DOS_LINK_ELF, the same link as an ELF file with
# symbols for the checks.  The compiler driver runs the link so that the
# optimiser sees the whole program; stub_main is named because only the
# start code's asm refers to it, which the optimiser cannot see.
function(nax_dos_link_commands image elf map)
  set(common ${CMAKE_CXX_COMPILER} ${NAX_DOS_CXXFLAGS} ${NAX_DOS_LTO_FLAGS} -static -no-pie
    -Wl,-m,elf_i386 -Wl,-T,${NAX_DOS_LINKER_SCRIPT} -Wl,--gc-sections -Wl,--no-undefined
    -Wl,--build-id=none -Wl,--no-warn-rwx-segments -Wl,--undefined=_Z9stub_mainv
    -Wl,--defsym=_kept_paragraphs=${NAX_DOS_KEPT_PARAGRAPHS})
  set(NAX_DOS_LINK_IMAGE ${common} -Wl,-Map=${map} -o ${image} PARENT_SCOPE)
  set(NAX_DOS_LINK_ELF ${common} -Wl,--oformat=elf32-i386 -Wl,--emit-relocs -o ${elf} PARENT_SCOPE)
endfunction()

file(GLOB NAX_DOS_PLATFORM_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/stub/platform/dos/*.cpp)
nax_dos_compile(NAX_DOS_CORE_OBJECTS ${NAX_CORE_SOURCES})
nax_dos_compile(NAX_DOS_PLATFORM_OBJECTS ${NAX_DOS_PLATFORM_SOURCES})
set(NAX_DOS_DECODER_OBJECTS ${NAX_DOS_CORE_OBJECTS})
list(FILTER NAX_DOS_DECODER_OBJECTS INCLUDE REGEX "/stub/decoder/[^/]*\\.o$")

set(NAX_DOS_STUB ${CMAKE_BINARY_DIR}/dos/NAXSTUB.EXE)
set(stub_elf ${CMAKE_BINARY_DIR}/dos/naxstub.elf)
nax_dos_link_commands(${NAX_DOS_STUB} ${stub_elf} ${CMAKE_BINARY_DIR}/dos/naxstub.map)
add_custom_command(OUTPUT ${NAX_DOS_STUB} ${stub_elf}
  COMMAND ${NAX_DOS_LINK_IMAGE} ${NAX_DOS_CORE_OBJECTS} ${NAX_DOS_PLATFORM_OBJECTS}
  COMMAND ${NAX_DOS_LINK_ELF} ${NAX_DOS_CORE_OBJECTS} ${NAX_DOS_PLATFORM_OBJECTS}
  COMMAND ${Python3_EXECUTABLE} ${NAX_DOS_DIR}/check_stub.py
    --readelf ${NAX_DOS_READELF} --nm ${NAX_DOS_NM} --objdump ${NAX_DOS_OBJDUMP}
    --image ${NAX_DOS_STUB} --elf ${stub_elf} --kept-paragraphs ${NAX_DOS_KEPT_PARAGRAPHS}
    --frame-entry _ZN12_GLOBAL__N_120decode_on_work_stackEv
  DEPENDS ${NAX_DOS_CORE_OBJECTS} ${NAX_DOS_PLATFORM_OBJECTS} ${NAX_DOS_LINKER_SCRIPT} ${NAX_DOS_DIR}/check_stub.py
  COMMENT "DOS: linking NAXSTUB.EXE"
  VERBATIM COMMAND_EXPAND_LISTS)
add_custom_target(dos_stub ALL DEPENDS ${NAX_DOS_STUB})

# nax_dos_program(NAME OUT_VAR SOURCES file... [LINK object...]): a small
# DOS program NAME.EXE built like the stub, with the same start code and
# memory layout; its entry is its own stub_main().  It links the DOS
# platform layer and the objects after LINK (NAX_DOS_DECODER_OBJECTS for
# the decoder); unused code is dropped.  OUT_VAR gets the image's path.
function(nax_dos_program name out_var)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "" "SOURCES;LINK")
  nax_dos_compile(objects ${arg_SOURCES})
  set(image ${CMAKE_BINARY_DIR}/dos/${name}.EXE)
  set(elf ${CMAKE_BINARY_DIR}/dos/${name}.elf)
  nax_dos_link_commands(${image} ${elf} ${CMAKE_BINARY_DIR}/dos/${name}.map)
  add_custom_command(OUTPUT ${image} ${elf}
    COMMAND ${NAX_DOS_LINK_IMAGE} ${objects} ${NAX_DOS_PLATFORM_OBJECTS} ${arg_LINK}
    COMMAND ${NAX_DOS_LINK_ELF} ${objects} ${NAX_DOS_PLATFORM_OBJECTS} ${arg_LINK}
    COMMAND ${Python3_EXECUTABLE} ${NAX_DOS_DIR}/check_stub.py
      --readelf ${NAX_DOS_READELF} --nm ${NAX_DOS_NM} --objdump ${NAX_DOS_OBJDUMP}
      --image ${image} --elf ${elf} --kept-paragraphs ${NAX_DOS_KEPT_PARAGRAPHS}
      --frame-entry _ZN12_GLOBAL__N_120decode_on_work_stackEv
    DEPENDS ${objects} ${NAX_DOS_PLATFORM_OBJECTS} ${arg_LINK} ${NAX_DOS_LINKER_SCRIPT}
      ${NAX_DOS_DIR}/check_stub.py
    COMMENT "DOS: linking ${name}.EXE"
    VERBATIM COMMAND_EXPAND_LISTS)
  add_custom_target(dos_${name} ALL DEPENDS ${image})
  # The shared objects are made by dos_stub's rules, which a program made in
  # another folder does not see: with Makefiles it must wait for dos_stub.
  add_dependencies(dos_${name} dos_stub)
  set(${out_var} ${image} PARENT_SCOPE)
endfunction()
