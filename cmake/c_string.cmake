# Text that the build hands to a source file as a C string literal: a
# definition NAME="..." is read by the compiler as C, so every backslash and
# double quote of the text is escaped, whatever host made the text. A Windows
# path such as C:\Users\tools\build would otherwise become \U (no valid escape),
# a tab and a backspace. A semicolon becomes its octal escape, so that the
# literal stays one item of a CMake list (COMPILE_DEFINITIONS). Bytes outside
# ASCII stay as they are (UTF-8).
function(golden_c_string_literal out text)
  string(REPLACE "\\" "\\\\" escaped "${text}")
  string(REPLACE "\"" "\\\"" escaped "${escaped}")
  string(REPLACE ";" "\\073" escaped "${escaped}")
  set(${out} "\"${escaped}\"" PARENT_SCOPE)
endfunction()

# The folder `dir` as a program sees it at run time: under Wine (a cross build
# for Windows) the Linux root is drive Z: and the separator is "\"; on a Windows
# host the native form; elsewhere as it is. (file(TO_NATIVE_PATH) would escape
# spaces on POSIX hosts.)
function(golden_run_time_path out dir)
  if(WIN32 AND CMAKE_CROSSCOMPILING)
    string(REPLACE "/" "\\" native "Z:${dir}")
  else()
    cmake_path(NATIVE_PATH dir native)
  endif()
  set(${out} "${native}" PARENT_SCOPE)
endfunction()
