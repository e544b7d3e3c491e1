# DOS tests: the real stub and small DOS helper programs in headless
# DOSBox, through the harness in tests/dos/dos_harness.py.
if(NOT COMMAND nax_dos_program)
  return()
endif()

set(dos_dir ${CMAKE_CURRENT_SOURCE_DIR}/dos)
nax_dos_program(PUSHKEYS NAX_DOS_PUSHKEYS SOURCES ${dos_dir}/pushkeys.cpp)
nax_dos_program(MEMHOG NAX_DOS_MEMHOG SOURCES ${dos_dir}/memhog.cpp)
nax_dos_program(INTLOG NAX_DOS_INTLOG SOURCES ${dos_dir}/intlog.cpp)
nax_dos_program(KEYMARK NAX_DOS_KEYMARK SOURCES ${dos_dir}/keymark.cpp)
nax_dos_program(UNPACKT NAX_DOS_UNPACKT SOURCES ${dos_dir}/unpackt.cpp LINK ${NAX_DOS_DECODER_OBJECTS})

# The host twin of UNPACKT, for the DOS decoder's results on damaged streams.
add_executable(host_unpack ${dos_dir}/host_unpack.cpp)
target_compile_options(host_unpack PRIVATE ${NAX_WARNINGS})
target_include_directories(host_unpack PRIVATE ${dos_dir})
target_link_libraries(host_unpack PRIVATE nax_core nax_posix)

set(dos_env
  NAX_BINARY=$<TARGET_FILE:nax>
  NAX_HOST_UNPACK=$<TARGET_FILE:host_unpack>
  NAX_DOS_STUB=${NAX_DOS_STUB}
  NAX_DOS_TOOLS=${CMAKE_BINARY_DIR}/dos
  "NAX_BANNER=${NAX_BANNER}"
  NAX_SCRAMBLE_KEY=${NAX_SCRAMBLE_KEY}
  # crafted.py, the generator of crafted self-extracting files
  PYTHONPATH=${CMAKE_CURRENT_SOURCE_DIR}/support)

# Installs DOSBox when it is missing, once before the DOS tests.
add_test(NAME dos.setup COMMAND ${Python3_EXECUTABLE} ${dos_dir}/dos_harness.py --ensure-dosbox)
set_tests_properties(dos.setup PROPERTIES FIXTURES_SETUP dosbox TIMEOUT 600)

foreach(suite startup unpack extract tree trailer paths faults break integrity)
  add_test(NAME dos.${suite}
    COMMAND ${Python3_EXECUTABLE} -m unittest -v test_${suite}
    WORKING_DIRECTORY ${dos_dir})
  set_tests_properties(dos.${suite} PROPERTIES
    FIXTURES_REQUIRED dosbox ENVIRONMENT "${dos_env}" TIMEOUT 300)
endforeach()

# Screenshots of the comments in DOSBox's window on an X server of the
# test's own; skipped when Xvfb or xdotool is missing and cannot be
# installed.
add_test(NAME dos.screenshot
  COMMAND ${Python3_EXECUTABLE} -m unittest -v test_screenshot
  WORKING_DIRECTORY ${dos_dir})
set_tests_properties(dos.screenshot PROPERTIES
  FIXTURES_REQUIRED dosbox ENVIRONMENT "${dos_env}" TIMEOUT 300
  SKIP_REGULAR_EXPRESSION "setUpModule \\(test_screenshot\\) \\.\\.\\. skipped")
