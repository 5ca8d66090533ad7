# Our DSP programs: the DSP's ROMs and the microcodes of guest programs, made with our assembler.

# dspasm runs during the build, so a cross build makes one for the build machine.
if(CMAKE_CROSSCOMPILING)
  include(ExternalProject)
  set(DSPASM ${PROJECT_BINARY_DIR}/dspasm/dspasm)
  ExternalProject_Add(dspasm
    SOURCE_DIR ${PROJECT_SOURCE_DIR}/tools/dspasm
    BINARY_DIR ${PROJECT_BINARY_DIR}/dspasm
    CMAKE_ARGS -DCMAKE_BUILD_TYPE=Release
    BUILD_ALWAYS ON
    BUILD_BYPRODUCTS ${DSPASM}
    INSTALL_COMMAND "")
else()
  add_subdirectory(${PROJECT_SOURCE_DIR}/tools/dspasm ${PROJECT_BINARY_DIR}/dspasm)
  set(DSPASM ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/dspasm)
endif()

# brassvale_assemble_dsp(OUTPUT file SOURCE file [SIZE bytes] [ARRAY name])
#
# A binary image of big-endian words, padded to SIZE, or with ARRAY a C header for a guest program.
function(brassvale_assemble_dsp)
  cmake_parse_arguments(PARSE_ARGV 0 arg "" "OUTPUT;SOURCE;SIZE;ARRAY" "")
  set(options)
  if(arg_SIZE)
    list(APPEND options --size ${arg_SIZE})
  endif()
  if(arg_ARRAY)
    list(APPEND options --array ${arg_ARRAY})
  endif()
  add_custom_command(OUTPUT ${arg_OUTPUT}
    COMMAND ${DSPASM} ${options} ${arg_SOURCE} ${arg_OUTPUT}
    DEPENDS ${arg_SOURCE} dspasm
    COMMENT "Assembling ${arg_SOURCE}" VERBATIM)
endfunction()
