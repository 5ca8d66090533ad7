/*
 * Decodes a range of program words into one slot per instruction and runs the passes over them.
 * The constructor only decodes; Analyse then lets the passes mark the slots in place. A slot's
 * index is its distance in words from the start of the range.
 */
#include "ChunkFlow.h"

#include "Passes/CycleCosts.h"
#include "Passes/EntryPoints.h"
#include "Passes/FieldLiveness.h"
#include "Passes/HeldRegisters.h"
#include "Passes/Kernels.h"
#include "Passes/Rounds.h"
#include "Passes/TargetLists.h"

namespace ChunkGen
{
ChunkFlow::ChunkFlow(const Program& program, StaticRecompRange range) : m_range(range)
{
  for (u32 address = range.start; address < range.end; address += sizeof(u32))
  {
    const auto op = BlockAnalysis::DescribeInstruction(program.WordAt(address), address);
    m_slots.push_back({op, FindOperation(op)});
  }
}

// Each pass reads what the ones before it have marked.
ChunkFlow ChunkFlow::Analyse(const Program& program, StaticRecompRange range)
{
  ChunkFlow flow(program, range);
  FindCycleCosts(flow);
  FindEntryPoints(flow, program);
  FindKernels(flow);
  FindRounds(flow);
  FindLiveFields(flow);
  FindTargetLists(flow, program);
  FindHeldRegisters(flow);
  return flow;
}

std::span<const Slot> ChunkFlow::GetSlots(StaticRecompRange range) const
{
  // The range must lie inside the chunk, since subspan takes its offset and length as given.
  return GetSlots().subspan(IndexOf(range.start), range.Size() / sizeof(u32));
}

std::span<Slot> ChunkFlow::GetSlots(StaticRecompRange range)
{
  return GetSlots().subspan(IndexOf(range.start), range.Size() / sizeof(u32));
}
}  // namespace ChunkGen
