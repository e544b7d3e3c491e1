# The web build's tests: its module under node against `nax run`, and the
# page in a real browser.  Present when the page is built (cmake/WebPage.cmake).
if(NOT TARGET nax_web)
  return()
endif()
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(web_dir ${CMAKE_CURRENT_SOURCE_DIR}/web)
set(web_env
  NAX_BINARY=$<TARGET_FILE:nax>
  NAX_WEB_JS=${NAX_WEB_DIR}/nax.js
  "NAX_BANNER=${NAX_BANNER}"
  NAX_SCRAMBLE_KEY=${NAX_SCRAMBLE_KEY}
  # the crafted files and the fixtures of the DOS suites
  PYTHONPATH=${CMAKE_CURRENT_SOURCE_DIR}/support:${CMAKE_CURRENT_SOURCE_DIR}/dos)
add_test(NAME web.runs COMMAND ${Python3_EXECUTABLE} -m unittest -v test_web_runs WORKING_DIRECTORY ${web_dir})
set_tests_properties(web.runs PROPERTIES ENVIRONMENT "${web_env}" TIMEOUT 300)

# The page from its file in headless chromium, driven by playwright-core
# from the npm packages the web build installed.
add_test(NAME web.browser COMMAND ${Python3_EXECUTABLE} -m unittest -v test_browser WORKING_DIRECTORY ${web_dir})
set_tests_properties(web.browser PROPERTIES TIMEOUT 300 ENVIRONMENT
  "${web_env};NAX_WEB_DIR=${NAX_WEB_DIR};NAX_NODE_MODULES=${CMAKE_BINARY_DIR}/web-build/npm/node_modules")
