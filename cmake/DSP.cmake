# Our DSP programs: the DSP's ROMs and the microcodes of guest programs, made with our assembler.

include(BuildTool)
brassvale_add_build_tool(dspasm DSPASM)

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
