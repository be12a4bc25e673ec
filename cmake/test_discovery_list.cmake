# Read by CTest (through the include file golden_discover_tests writes): the
# tests of one program, listed anew once the program is newer than the list.
#   program, emulator, tests_file, properties   set by the include file
if(NOT EXISTS "${program}")
  get_filename_component(name "${program}" NAME_WE)
  add_test("${name}_NOT_BUILT" "${name}_NOT_BUILT")
  return()
endif()
if(NOT EXISTS "${tests_file}" OR "${program}" IS_NEWER_THAN "${tests_file}")
  execute_process(COMMAND ${emulator} "${program}" --gtest_list_tests
                  OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE status TIMEOUT 60)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "Listing the tests of ${program} failed (${status}):\n${listing}${errors}")
  endif()
  set(names "")
  set(suite "")
  string(REPLACE ";" "\\;" listing "${listing}")
  string(REPLACE "\n" ";" lines "${listing}")
  foreach(line IN LISTS lines)
    # "Suite." or "Prefix/Suite/0.  # TypeParam = ...", then "  Name" or
    # "  Name/0  # GetParam() = ...": the comments are not part of the names.
    string(REGEX REPLACE " +#.*" "" line "${line}")
    if(line MATCHES "^([^ ].*)\\.$")
      set(suite "${CMAKE_MATCH_1}")
    elseif(line MATCHES "^  ([^ ]+)$" AND NOT suite STREQUAL "")
      list(APPEND names "${suite}.${CMAKE_MATCH_1}")
    endif()
  endforeach()
  file(WRITE "${tests_file}" "set(names [==[${names}]==])\n")
endif()
# Only the names are kept: the command and the properties are those of now.
include("${tests_file}")
foreach(name IN LISTS names)
  add_test("${name}" ${emulator} "${program}" "--gtest_filter=${name}")
  set_tests_properties("${name}" PROPERTIES ${properties})
endforeach()
