# The private temporary folder of a test run (TMPDIR of every test).
#   cmake -DDIR=<folder> -DSTEP=prepare -P temp_folder.cmake   empties it first
#   cmake -DDIR=<folder> -DSTEP=check -P temp_folder.cmake     fails if anything,
#                                                              an isolated home above all, was left in it
if(STEP STREQUAL "prepare")
  file(REMOVE_RECURSE "${DIR}")
  file(MAKE_DIRECTORY "${DIR}")
elseif(STEP STREQUAL "check")
  file(GLOB left LIST_DIRECTORIES true RELATIVE "${DIR}" "${DIR}/*" "${DIR}/.*")
  list(REMOVE_ITEM left "." "..")
  if(left)
    list(FILTER left INCLUDE REGEX "^\\.tmp")
    if(left)
      message(FATAL_ERROR "isolated homes left behind in ${DIR}: ${left}")
    endif()
    file(GLOB left LIST_DIRECTORIES true RELATIVE "${DIR}" "${DIR}/*" "${DIR}/.*")
    list(REMOVE_ITEM left "." "..")
    message(FATAL_ERROR "left behind in ${DIR}: ${left}")
  endif()
  message(STATUS "nothing left behind in ${DIR}")
else()
  message(FATAL_ERROR "STEP must be prepare or check")
endif()
