# Run after the program is linked: fails the build when a thread_local with a
# destructor made it in, and removes the program so that it is never run.
#   cmake -DNM=<nm> -DPROGRAM=<linked program> -P thread_local_check.cmake
#
# Why: with the Windows toolchain (GCC 12, POSIX threads, mingw-w64 10)
# thread_local goes through emulated TLS, and winpthreads 10 runs thread-key
# destructors oldest first, so the block of a thread's thread_locals is freed
# before their destructors run in it. Every thread that ends then touches freed
# memory: heap corruption or a crash on Windows, a process that hangs at exit
# under Wine. The product's thread_locals stay trivially destructible (a plain
# pointer to what the thread's own frame owns); the program on Linux is held to
# the same rule, so that a slip shows on the first build wherever it is made.
if(NOT NM OR NOT PROGRAM)
  message(FATAL_ERROR "thread_local_check.cmake needs -DNM=<nm> and -DPROGRAM=<program>")
endif()

execute_process(COMMAND "${NM}" "${PROGRAM}" RESULT_VARIABLE status OUTPUT_VARIABLE symbols ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${NM} ${PROGRAM} failed (${status}): ${errors}")
endif()

# __cxa_thread_atexit registers the destructor of a thread_local (the _impl
# form is the C library's, which it calls on Linux).
string(REGEX MATCHALL "[^\n]* [A-Za-z] __cxa_thread_atexit[^\n]*" found "${symbols}")
if(found)
  file(REMOVE "${PROGRAM}")
  list(JOIN found "\n  " lines)
  message(FATAL_ERROR
    "${PROGRAM} registers a thread_local destructor:\n  ${lines}\n"
    "A thread_local with a destructor is not allowed in the product. With mingw-w64 10's "
    "emulated TLS the thread's TLS block is freed before that destructor runs, so every "
    "thread that ends writes into freed memory (heap corruption on Windows, a hang at exit "
    "under Wine). Make it trivially destructible, for example a plain pointer to an object "
    "that the thread's own frame owns, cleared before that frame ends. "
    "The program was removed.")
endif()
