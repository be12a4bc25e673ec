# Cross build for Windows x86-64 with Debian's mingw-w64 (POSIX threads flavour);
# the built programs run under Wine, which ctest uses as the emulator.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(golden_mingw_prefix x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${golden_mingw_prefix}-gcc-posix)
set(CMAKE_CXX_COMPILER ${golden_mingw_prefix}-g++-posix)
set(CMAKE_RC_COMPILER ${golden_mingw_prefix}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${golden_mingw_prefix})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Debian installs the 64-bit loader outside the search path; the `wine` wrapper
# script would pick it too but prints a hint about the missing 32-bit loader.
# Elsewhere the loader is found on PATH.
find_program(GOLDEN_WINE NAMES wine64 PATHS /usr/lib/wine NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
if(NOT GOLDEN_WINE)
  find_program(GOLDEN_WINE NAMES wine64 wine NO_CMAKE_FIND_ROOT_PATH)
endif()
if(NOT GOLDEN_WINE)
  message(FATAL_ERROR "Wine not found: neither /usr/lib/wine/wine64 nor wine64 or wine on PATH; "
                      "install the wine64 package (scripts/install-deps) or set GOLDEN_WINE to the loader")
endif()
set(CMAKE_CROSSCOMPILING_EMULATOR ${GOLDEN_WINE})
