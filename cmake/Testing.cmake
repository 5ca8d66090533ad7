# Test programs and benchmarks.

enable_testing()

function(brassvale_set_test_properties test uses_display)
  set_tests_properties(${test} PROPERTIES TIMEOUT 900)
  if(uses_display)
    set_tests_properties(${test} PROPERTIES RESOURCE_LOCK display)
  endif()
endfunction()

# brassvale_add_test(name SOURCES ... [LIBRARIES ...] [DEPENDS ...] [SHARDS n] [USES_DISPLAY])
#
# A GoogleTest program. DEPENDS names the guest programs and tools that it runs, SHARDS spreads a
# slow one over several processes, and programs that open windows or read keys say USES_DISPLAY,
# which keeps them from running at the same time.
function(brassvale_add_test name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "USES_DISPLAY" "SHARDS" "SOURCES;LIBRARIES;DEPENDS")
  add_executable(${name} ${arg_SOURCES})
  target_link_libraries(${name} PRIVATE test_support ${arg_LIBRARIES})
  if(arg_DEPENDS)
    add_dependencies(${name} ${arg_DEPENDS})
  endif()

  if(NOT arg_SHARDS)
    add_test(NAME ${name} COMMAND ${name})
    brassvale_set_test_properties(${name} ${arg_USES_DISPLAY})
    return()
  endif()
  foreach(shard RANGE 1 ${arg_SHARDS})
    math(EXPR index "${shard} - 1")
    add_test(NAME ${name}.${shard} COMMAND ${name})
    brassvale_set_test_properties(${name}.${shard} ${arg_USES_DISPLAY})
    set_tests_properties(${name}.${shard} PROPERTIES
      ENVIRONMENT "GTEST_TOTAL_SHARDS=${arg_SHARDS};GTEST_SHARD_INDEX=${index}")
  endforeach()
endfunction()

# brassvale_use_newer_wine(target)
#
# Runs a Windows test program under the Wine of tools/newer-wine, for what Debian 12's Wine cannot
# run: the Direct3D back ends' shaders.
function(brassvale_use_newer_wine target)
  if(CMAKE_CROSSCOMPILING)
    set_target_properties(${target} PROPERTIES
      CROSSCOMPILING_EMULATOR "${PROJECT_SOURCE_DIR}/tools/newer-wine;run")
  endif()
endfunction()

# brassvale_add_script_test(name script.py [USES_DISPLAY])
#
# A Python unittest file, for tests that drive our programs from outside together with tools of the
# build machine. It finds the programs through tests/Support/programs.py.
function(brassvale_add_script_test name script)
  cmake_parse_arguments(PARSE_ARGV 2 arg "USES_DISPLAY" "" "")
  add_test(NAME ${name} COMMAND ${Python3_EXECUTABLE} -B ${CMAKE_CURRENT_SOURCE_DIR}/${script} -v)
  brassvale_set_test_properties(${name} ${arg_USES_DISPLAY})
  set_tests_properties(${name} PROPERTIES ENVIRONMENT
    "BRASSVALE_BUILD=${PROJECT_BINARY_DIR};PYTHONPATH=${PROJECT_SOURCE_DIR}/tests/Support:${PROJECT_SOURCE_DIR}/tools")
endfunction()

# brassvale_add_benchmark(name SOURCES ... [LIBRARIES ...] [DEPENDS ...] [NEWER_WINE])
#
# A Google Benchmark program, whose name ends in _bench. benchmarks/report.py runs them all, and a
# Windows program that says NEWER_WINE under the Wine of tools/newer-wine, as the tests that draw
# through Direct3D are run.
function(brassvale_add_benchmark name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "NEWER_WINE" "" "SOURCES;LIBRARIES;DEPENDS")
  add_executable(${name} ${arg_SOURCES})
  target_link_libraries(${name} PRIVATE bench_support ${arg_LIBRARIES})
  if(arg_DEPENDS)
    add_dependencies(${name} ${arg_DEPENDS})
  endif()
  add_dependencies(benchmarks ${name})
  if(arg_NEWER_WINE AND CMAKE_CROSSCOMPILING)
    file(TOUCH ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/${name}.newer-wine)
  endif()
endfunction()

# brassvale_add_fixtures(name script.py last-file)
#
# Runs a script that fills the build's folder fixtures/<name>, writing `last-file` last.
function(brassvale_add_fixtures name script last_file)
  set(folder ${PROJECT_BINARY_DIR}/fixtures/${name})
  set(modules ${PROJECT_SOURCE_DIR}/tests/Support/disc_containers.py
              ${PROJECT_SOURCE_DIR}/tools/discpack.py)
  add_custom_command(OUTPUT ${folder}/${last_file}
    COMMAND ${CMAKE_COMMAND} -E env PYTHONPATH=${PROJECT_SOURCE_DIR}/tests/Support:${PROJECT_SOURCE_DIR}/tools
            ${Python3_EXECUTABLE} -B ${CMAKE_CURRENT_SOURCE_DIR}/${script} ${folder}
    DEPENDS ${script} ${modules}
    COMMENT "Making the fixtures ${name}" VERBATIM)
  add_custom_target(fixtures_${name} DEPENDS ${folder}/${last_file})
endfunction()
