# cmake -P cmake/c_string_test.cmake: the C string literals that
# golden_c_string_literal makes from project roots that break a literal left
# unescaped, and a root with spaces as golden_run_time_path gives it. Fails
# naming each text that is not the expected one.
include(${CMAKE_CURRENT_LIST_DIR}/c_string.cmake)

set(failures "")
function(expect_literal text expected)
  golden_c_string_literal(literal "${text}")
  if(NOT literal STREQUAL expected)
    set(failures "${failures}\n  [${text}] gave [${literal}], expected [${expected}]" PARENT_SCOPE)
  endif()
endfunction()

# \U starts no valid escape, \t and \b would be a tab and a backspace.
expect_literal([[C:\Users\dev\proj]] [["C:\\Users\\dev\\proj"]])
expect_literal([[C:\tools\build]] [["C:\\tools\\build"]])
expect_literal([[Z:\work\wt\desktop]] [["Z:\\work\\wt\\desktop"]])
# A UNC root keeps both leading backslashes, a root ending in one keeps it.
expect_literal([[\\server\share\proj\]] [["\\\\server\\share\\proj\\"]])
expect_literal([[C:\say "hi"\proj]] [["C:\\say \"hi\"\\proj"]])
expect_literal([[/home/dev/"quoted"]] [["/home/dev/\"quoted\""]])
# Letters outside ASCII stay the UTF-8 bytes they are.
expect_literal([[C:\Users\Zoë\projets été (x86)\Ünïcode]] [["C:\\Users\\Zoë\\projets été (x86)\\Ünïcode"]])
expect_literal([[/srv/日本語/proj]] [["/srv/日本語/proj"]])
# A semicolon would split the definition in two as a CMake list.
expect_literal("C:\\a;b\\proj" [["C:\\a\073b\\proj"]])
expect_literal([[/plain/path]] [["/plain/path"]])
expect_literal("" [[""]])

# A folder as the program sees it on the host that runs this script: on a POSIX
# host as it is, spaces included.
if(NOT CMAKE_HOST_WIN32)
  golden_run_time_path(folder "/home/dev/projets été (x86)/proj")
  if(NOT folder STREQUAL "/home/dev/projets été (x86)/proj")
    set(failures "${failures}\n  golden_run_time_path gave [${folder}]")
  endif()
endif()

if(failures)
  message(FATAL_ERROR "golden_c_string_literal:${failures}")
endif()
message(STATUS "golden_c_string_literal: every literal as expected")
