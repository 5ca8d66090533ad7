# Fuzz targets: one function, LLVMFuzzerTestOneInput, for each parser of outside input.
#
# In the fuzz builds (the presets fuzz-asan and fuzz-ubsan, made with clang) the whole tree is
# instrumented for coverage, and each target is a libFuzzer program that `./dev fuzz` runs. In every
# other build the same source is linked with a small driver that feeds it each file of its corpus,
# so that an input that once failed stays a test on both hosts.

set(BRASSVALE_FUZZ_SANITIZER "" CACHE STRING "address or undefined: makes this a fuzz build")
set(BRASSVALE_FUZZ_TEST_SECONDS 3 CACHE STRING "How long ctest lets each fuzz target run")
set(fuzz_target_list ${PROJECT_BINARY_DIR}/fuzz-targets.txt)
file(WRITE ${fuzz_target_list} "")
add_custom_target(fuzzers)

if(BRASSVALE_FUZZ_SANITIZER)
  set(CMAKE_CXX_FLAGS_RELEASE "-O1 -g -fno-omit-frame-pointer")
  set(CMAKE_C_FLAGS_RELEASE "-O1 -g -fno-omit-frame-pointer")
  add_compile_options(-fsanitize=fuzzer-no-link,${BRASSVALE_FUZZ_SANITIZER}
                      -fno-sanitize-recover=all -Wno-unknown-warning-option)
  add_link_options(-fsanitize=${BRASSVALE_FUZZ_SANITIZER})
  # The sanitizers name the functions of a report, and match the leak checker's suppressions, only
  # through a symbolizer, which they do not find by themselves beside this compiler.
  find_program(BRASSVALE_SYMBOLIZER NAMES llvm-symbolizer-19 llvm-symbolizer REQUIRED)
  file(WRITE ${PROJECT_BINARY_DIR}/fuzz-symbolizer.txt "${BRASSVALE_SYMBOLIZER}\n")
  # The system's fmt was built by GCC, whose names for some of its templates clang spells otherwise.
  add_compile_definitions(FMT_HEADER_ONLY)
endif()

# brassvale_add_fuzz_target(name SOURCES ... [LIBRARIES ...] [CORPUS folder])
#
# Makes the program fuzz_<name> and the test fuzz.<name>. A target has a folder of its own, <name>/,
# with its source and the seeds in <name>/corpus/ (or CORPUS); an input that a run found faulty is
# added there once it is mended.
function(brassvale_add_fuzz_target name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "CORPUS" "SOURCES;LIBRARIES")
  if(NOT arg_CORPUS)
    set(arg_CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/${name}/corpus)
  endif()
  cmake_path(ABSOLUTE_PATH arg_CORPUS)
  set(program fuzz_${name})
  add_executable(${program} ${arg_SOURCES})
  target_link_libraries(${program} PRIVATE fuzz_support ${arg_LIBRARIES})
  add_dependencies(fuzzers ${program})
  file(APPEND ${fuzz_target_list} "${name} ${arg_CORPUS}\n")

  if(BRASSVALE_FUZZ_SANITIZER)
    target_link_options(${program} PRIVATE -fsanitize=fuzzer)
    # New inputs go to the first folder, which is the build's, so the tree's corpus stays as it is.
    set(scratch ${PROJECT_BINARY_DIR}/fuzz/${name})
    add_test(NAME fuzz.${name}
      COMMAND ${program} -max_total_time=${BRASSVALE_FUZZ_TEST_SECONDS} -timeout=30
              -artifact_prefix=${scratch}/finding- ${scratch}/found ${arg_CORPUS})
    set_tests_properties(fuzz.${name} PROPERTIES ENVIRONMENT
      "ASAN_SYMBOLIZER_PATH=${BRASSVALE_SYMBOLIZER};UBSAN_SYMBOLIZER_PATH=${BRASSVALE_SYMBOLIZER}")
    file(MAKE_DIRECTORY ${scratch}/found)
  else()
    target_link_libraries(${program} PRIVATE fuzz_replay)
    if(CMAKE_CROSSCOMPILING)
      set(arg_CORPUS "Z:${arg_CORPUS}") # Wine's name for the root of the build machine
    endif()
    add_test(NAME fuzz.${name} COMMAND ${program} ${arg_CORPUS})
  endif()
  set_tests_properties(fuzz.${name} PROPERTIES TIMEOUT 300)
endfunction()
