# GoogleTest for the self-tests (and the benchmark that compares with it), as
# the targets GTest::gtest and GTest::gtest_main.
# - Linux: the installed package (find_package); failing that, the sources at
#   Debian's /usr/src/googletest, built here.
# - Windows cross build: the system's libraries are built for Linux, so the
#   Debian sources come first, built with the cross compiler; failing that, a
#   GoogleTest package installed for the cross compiler (find_package).
if(TARGET GTest::gtest)
  return()
endif()

set(GOLDEN_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources, built here when they are the choice")
set(golden_googletest_source ${GOLDEN_GOOGLETEST_SOURCE})

macro(golden_googletest_from_source)
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(${golden_googletest_source} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
  foreach(gtest_library gtest gtest_main gmock gmock_main)
    if(NOT TARGET GTest::${gtest_library})
      add_library(GTest::${gtest_library} ALIAS ${gtest_library})
    endif()
  endforeach()
  message(STATUS "GoogleTest: built from ${golden_googletest_source}")
endmacro()

if(WIN32 AND CMAKE_CROSSCOMPILING)
  if(EXISTS ${golden_googletest_source}/CMakeLists.txt)
    golden_googletest_from_source()
  else()
    find_package(GTest QUIET)
  endif()
else()
  find_package(GTest QUIET)
  if(NOT GTest_FOUND AND EXISTS ${golden_googletest_source}/CMakeLists.txt)
    golden_googletest_from_source()
  endif()
endif()

if(NOT TARGET GTest::gtest)
  message(FATAL_ERROR "GoogleTest not found: neither its sources at ${golden_googletest_source} nor an "
                      "installed package (find_package(GTest)) for this compiler. Install Debian's "
                      "libgtest-dev (scripts/install-deps), point GTest_DIR at a GoogleTest install, or "
                      "configure with -DGOLDEN_BUILD_TESTS=OFF to build without the self-tests.")
endif()
