# Most of a compile here is parsing the same standard (and GoogleTest) headers
# again for every source. Two remedies, both on by default:
# - each target's common headers are parsed once, into a precompiled header;
# - a target's sources compile in a few batches (unity build), so that inline
#   functions and templates are instantiated and emitted once per batch, not
#   once per source.
# GOLDEN_FAST_BUILD=OFF compiles every source on its own, which also checks that
# each file includes what it uses.
option(GOLDEN_FAST_BUILD "Precompiled headers and batched (unity) compiles" ON)

# Only standard headers: system headers with macros (windows.h, POSIX feature
# macros) stay where the sources include them.
set(golden_pch_std_headers
    <algorithm> <array> <atomic> <cerrno> <chrono> <cstddef> <cstdint> <cstdio> <cstdlib> <cstring>
    <expected> <filesystem> <fstream> <functional> <map> <memory> <mutex> <optional> <source_location>
    <sstream> <string> <string_view> <system_error> <thread> <utility> <variant> <vector>)
set(golden_pch_test_headers ${golden_pch_std_headers} <regex> <gtest/gtest.h>)

# golden_fast_build(<target> BATCH <sources per batch> [HEADERS <header>...] [PCH_FROM <target>])
# HEADERS precompiles those headers for the target; PCH_FROM uses the one of
# another target built with the same compile options instead.
function(golden_fast_build target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "BATCH;PCH_FROM" "HEADERS")
  if(NOT GOLDEN_FAST_BUILD)
    return()
  endif()
  if(arg_BATCH)
    # Sources with their own compile definitions stay out of the batches by
    # themselves (CMake leaves them alone).
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${arg_BATCH})
  endif()
  if(arg_PCH_FROM)
    target_precompile_headers(${target} REUSE_FROM ${arg_PCH_FROM})
  elseif(arg_HEADERS)
    target_precompile_headers(${target} PRIVATE ${arg_HEADERS})
  endif()
endfunction()
