# Installing: `cmake --install` into a temporary prefix, then the installed
# nax, its manual page and its bash completion.
add_test(NAME install
  COMMAND ${Python3_EXECUTABLE} -m unittest -v test_install
  WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/install)
set_tests_properties(install PROPERTIES ENVIRONMENT "NAX_BUILD_DIR=${CMAKE_BINARY_DIR}" TIMEOUT 120)
