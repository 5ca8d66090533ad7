# Turns a DOL into a recompiled guest module.

include(BuildTool)
brassvale_add_build_tool(chunkgen CHUNKGEN)

# A chunk is one function of thousands of blocks, in which chunkgen has kept what is worth keeping in
# variables. The passes that are turned off would only keep more, at a cost in time and registers.
# Its entry must stay a single jump table, however few of the slots have a case. A comparison's
# operands are read only where a flag says that they were set, which the compiler cannot follow, so
# that its search for reads of uninitialised variables would only take time. Of the compiler's jump
# threaders, the full ones resolve the held fields' tests; the early and the light ones find nothing
# more in chunks, but took a fifth of a chunk's compile time. The combiner merges pairs of instructions
# alone: threes and fours took a twentieth of the time, and the benchmark workloads ran no fewer
# instructions for them. Registers are allocated over each function as one region: allocated by
# loops, values move between registers and the stack at each loop's ways in and out, and in a chunk,
# whose loops the jump table comes into at each of their heads, or in a kernel, whose nests it comes
# into at each inner head, those moves cost more than the loops save.
set(CHUNK_COMPILE_OPTIONS
    -O1 -fcaller-saves -fexpensive-optimizations -fpeephole2 -falign-functions -fomit-frame-pointer
    -fdisable-tree-ethread -fdisable-tree-thread1 -fdisable-tree-thread2
    -fno-move-loop-invariants -fno-tree-dominator-opts -fno-tree-fre -fno-tree-loop-optimize
    -fno-tree-pta -fno-tree-reassoc -fno-tree-slsr -fira-region=one -g0 -fno-sanitize=all -Wno-unused
    -Wno-uninitialized -Wno-maybe-uninitialized
    --param=jump-table-max-growth-ratio-for-speed=1000000 --param=max-combine-insns=2)

# brassvale_add_module(name DOL file [DEPENDS targets] [GAME_ID id] [PARTS n] [FOLDER folder]
#                      [EXCLUDE_FROM_ALL])
#
# Makes the library <name>.so or <name>.dll. How many chunks there are is known only once chunkgen
# has run, so it deals them out over a fixed number of source files, which compile side by side.
function(brassvale_add_module name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "EXCLUDE_FROM_ALL" "DOL;GAME_ID;PARTS;FOLDER" "DEPENDS")
  if(NOT arg_GAME_ID)
    set(arg_GAME_ID GQZE4K)
  endif()
  if(NOT arg_PARTS)
    set(arg_PARTS 1)
  endif()

  set(folder ${CMAKE_CURRENT_BINARY_DIR}/${name}.generated)
  set(sources ${folder}/tables.cpp)
  foreach(part RANGE 1 ${arg_PARTS})
    list(APPEND sources ${folder}/chunks${part}.cpp)
  endforeach()
  add_custom_command(OUTPUT ${sources}
    COMMAND ${CHUNKGEN} ${arg_DOL} ${arg_GAME_ID} ${arg_PARTS} ${folder}
    DEPENDS ${arg_DOL} ${CHUNKGEN}
    COMMENT "Translating the guest code of ${name}" VERBATIM)

  add_library(${name} MODULE ${sources})
  add_dependencies(${name} chunkgen ${arg_DEPENDS})
  target_link_libraries(${name} PRIVATE module_runtime)
  target_compile_options(${name} PRIVATE ${CHUNK_COMPILE_OPTIONS})
  set_target_properties(${name} PROPERTIES PREFIX "" EXCLUDE_FROM_ALL ${arg_EXCLUDE_FROM_ALL})
  if(arg_FOLDER)
    set_target_properties(${name} PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${arg_FOLDER})
  endif()

  if(WIN32)
    target_sources(${name} PRIVATE ${PROJECT_SOURCE_DIR}/module/ExportsWindows.def)
  else()
    target_link_options(${name} PRIVATE
      -Wl,--version-script=${PROJECT_SOURCE_DIR}/module/ExportsPosix.map,--as-needed,-z,defs)
  endif()
endfunction()

# The module of one of our guest programs lies beside it, as <program>_recomp.so or .dll.
function(brassvale_add_guest_module program)
  brassvale_add_module(${program}_recomp DOL ${GUEST_OUTPUT_DIR}/${program}.dol
                       DEPENDS guest_${program} FOLDER ${GUEST_OUTPUT_DIR} EXCLUDE_FROM_ALL ${ARGN})
endfunction()
