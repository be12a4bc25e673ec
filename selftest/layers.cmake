# The layers point one way: each folder includes only its own headers and those
# of the layers below it.
#   cmake -DROOT=<source folder> -P layers.cmake   fails, naming every crossing,
#                                                  when a file includes from above
#
#   program/   the entry and main: everything below
#   report/    the report forms: runner/, platform/, text/
#   runner/    selection, execution, failure texts: platform/, text/
#   platform/  one header per system facility: text/
#   text/      UTF-8, debug forms, escaping, number and path text: the standard library
set(layers text platform runner report program)
set(crossings "")
list(LENGTH layers layer_count)
math(EXPR last "${layer_count} - 1")
foreach(index RANGE ${last})
  list(GET layers ${index} layer)
  list(SUBLIST layers 0 ${index} below)
  file(GLOB_RECURSE sources RELATIVE "${ROOT}" "${ROOT}/${layer}/*.h" "${ROOT}/${layer}/*.cpp")
  foreach(source ${sources})
    file(STRINGS "${ROOT}/${source}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line ${includes})
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*" "\\1" header "${line}")
      # Only the project's own folders count; system and test headers are not layers.
      string(REGEX MATCH "^[^/]+" top "${header}")
      list(FIND layers "${top}" header_layer)
      if(header_layer EQUAL -1 OR top STREQUAL layer)
        continue()
      endif()
      list(FIND below "${top}" allowed)
      if(allowed EQUAL -1)
        list(APPEND crossings "${source} includes ${header}")
      endif()
    endforeach()
  endforeach()
endforeach()
if(crossings)
  list(JOIN crossings "\n  " listed)
  message(FATAL_ERROR "includes against the direction of the layers:\n  ${listed}")
endif()
message(STATUS "every include points down the layers")
