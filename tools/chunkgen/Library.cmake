# The passes and the writer of chunkgen, which its tests link as well. `top` is the source tree.
add_library(chunkgen_library STATIC
  ${CMAKE_CURRENT_LIST_DIR}/ChunkFlow.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FunctionWriter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ModuleWriter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Operation.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Passes/AccessRuns.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Passes/BoundedIndexes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Passes/CopyWalk.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Passes/CountedRounds.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Passes/CycleCosts.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Passes/EntryPoints.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Passes/FieldHandOver.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Passes/FieldLiveness.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Passes/FieldOperands.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Passes/FloatRegisters.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Passes/FloatRuns.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Passes/FloatRunsOfCopies.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Passes/FloatSingles.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Passes/HeldFlags.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Passes/HeldRegisters.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Passes/KernelCalls.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Passes/Kernels.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Passes/LoadedWords.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Passes/LoopWindow.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Passes/NestInvariantLoads.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Passes/Paths.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Passes/Places.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Passes/Residency.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Passes/Rounds.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Passes/RunOfRounds.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Passes/TargetLists.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Passes/UnbuiltFields.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Passes/Unstored.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Program.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Registers.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Replays.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SharedSlowPaths.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Slot.cpp
  ${CMAKE_CURRENT_LIST_DIR}/WriteBacks.cpp
)
target_include_directories(chunkgen_library PUBLIC ${CMAKE_CURRENT_LIST_DIR} ${top}/Source/Core ${top}/module)
find_package(Threads REQUIRED)
target_link_libraries(chunkgen_library PUBLIC fmt::fmt Threads::Threads)
