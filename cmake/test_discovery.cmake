# golden_discover_tests(<target> PROPERTIES <name> <value>...)
#
# Every GoogleTest test of <target> becomes a CTest test of its own, run as
# `<program> --gtest_filter=<suite>.<name>`, with the given properties. The
# program is asked for its tests when CTest reads the test list (under the
# target's emulator in a cross build), and asked again only once it is rebuilt.
#
# A test counts as skipped by its program's status alone (77, which
# testing/test_main.cpp gives when every test it ran was skipped), never by its
# output: a test that skipped and whose program then did not end cleanly (a
# stall at its exit ended by the exit watch) fails. GoogleTest's own discovery
# marks a test skipped whenever its output shows a skip, whatever the status.
set(golden_skip_status 77)

function(golden_discover_tests target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "PROPERTIES")
  set(tests_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_tests.cmake")
  set(include_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_include.cmake")
  get_property(emulator TARGET ${target} PROPERTY CROSSCOMPILING_EMULATOR)
  set(properties WORKING_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}" ${arg_PROPERTIES} SKIP_RETURN_CODE ${golden_skip_status})
  file(GENERATE OUTPUT "${include_file}" CONTENT
"set(program [==[$<TARGET_FILE:${target}>]==])
set(emulator [==[${emulator}]==])
set(tests_file [==[${tests_file}]==])
set(properties [==[${properties}]==])
include([==[${CMAKE_SOURCE_DIR}/cmake/test_discovery_list.cmake]==])
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
endfunction()
