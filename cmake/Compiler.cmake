# How the project's own code is compiled and linked, on both hosts.

set(CMAKE_CXX_STANDARD 23)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_EXPORT_COMPILE_COMMANDS ON)
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bin)
set(CMAKE_LIBRARY_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bin)
set(CMAKE_CXX_FLAGS_RELEASE "-O2 -DNDEBUG")

add_compile_options(-Wall -Wextra -Wno-missing-field-initializers)
if(BRASSVALE_WARNINGS_AS_ERRORS)
  add_compile_options(-Werror)
endif()

# Guest arithmetic is exact, so a multiplication and an addition are never fused unasked.
add_compile_options(-ffp-contract=off)

# Guest memory and hardware records are read through several types.
add_compile_options(-fno-strict-aliasing)

# GCC 12 reports these inside the standard library's strings and vectors for correct code.
add_compile_options(-Wno-restrict -Wno-stringop-overflow -Wno-stringop-overread)

# Source paths in log lines and assertions start at the top of the tree. The second form is what
# the compiler sees through ccache.
file(RELATIVE_PATH source_from_build ${PROJECT_BINARY_DIR} ${PROJECT_SOURCE_DIR})
add_compile_options(-fmacro-prefix-map=${PROJECT_SOURCE_DIR}/= -fmacro-prefix-map=${source_from_build}=)

find_program(CCACHE ccache)
if(CCACHE)
  set(CMAKE_CXX_COMPILER_LAUNCHER
      env CCACHE_BASEDIR=${PROJECT_SOURCE_DIR} CCACHE_NOHASHDIR=1 ${CCACHE})
endif()

if(BRASSVALE_SANITIZERS)
  set(CMAKE_CXX_FLAGS_RELEASE "-O1 -g1 -fno-omit-frame-pointer")
  add_compile_options(-fsanitize=${BRASSVALE_SANITIZERS} -fno-sanitize-recover=all
                      -Wno-maybe-uninitialized -Wno-array-bounds -Wno-tsan)
  add_link_options(-fsanitize=${BRASSVALE_SANITIZERS})
endif()

if(WIN32)
  add_compile_definitions(_WIN32_WINNT=0x0A00 WIN32_LEAN_AND_MEAN NOMINMAX UNICODE _UNICODE)
  # The stack is only 16-byte aligned, yet GCC spills 32-byte vectors with aligned moves.
  add_compile_options(-Wa,-muse-unaligned-vector-move)
  add_link_options(-static)
else()
  add_compile_options(-ffunction-sections -fdata-sections)
  add_link_options(-Wl,--gc-sections)

  find_program(FAST_LINKER mold)
  if(FAST_LINKER)
    # Where a program's thread-local data are all zero-initialised, this mold may place their
    # segment on a page that nothing maps, and the loader then fails to protect it at start-up.
    add_link_options(-fuse-ld=mold -Wl,-z,separate-loadable-segments)
  endif()
endif()

# Adds the sources listed after POSIX or after WINDOWS, whichever host is being built for.
function(brassvale_host_sources target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "POSIX;WINDOWS")
  if(WIN32)
    target_sources(${target} PRIVATE ${arg_WINDOWS})
  else()
    target_sources(${target} PRIVATE ${arg_POSIX})
  endif()
endfunction()
