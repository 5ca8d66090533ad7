/*
 * Tallies branches in four hash maps, selected by taken or not and by translated or not. The Hit
 * methods pack both addresses into the key, while the functions whose names end in Key or N expect
 * it ready packed. A branch met for the first time counts from zero, because indexing the map
 * creates its entry.
 */
#include "Core/PowerPC/Debug/BranchWatch.h"

namespace
{
constexpr bool TAKEN = true;
constexpr bool NOT_TAKEN = false;
constexpr bool VIRTUAL = true;
constexpr bool PHYSICAL = false;
}  // namespace

void BranchWatch::Clear()
{
  // Empties the maps but leaves the recording flag as it is.
  for (auto& by_translation : m_hits)
  {
    for (HitCounts& hits : by_translation)
      hits.clear();
  }
}

void BranchWatch::HitTaken(u32 origin, u32 destination, u32 instruction, bool translated)
{
  ++m_hits[TAKEN][translated][{PackAddresses(origin, destination), instruction}];
}

void BranchWatch::HitNotTaken(u32 origin, u32 instruction, bool translated)
{
  // The next instruction's address serves as the destination: origin 0x80003100 gives the key
  // 0x8000310480003100. Callers of the CountNotTaken functions must pack the same pair, or one
  // branch ends up with two entries.
  ++m_hits[NOT_TAKEN][translated][{PackAddresses(origin, origin + 4), instruction}];
}

void BranchWatch::CountTakenVirtual(BranchWatch& watch, u32 origin, u32 destination,
                                    u32 instruction)
{
  watch.HitTaken(origin, destination, instruction, VIRTUAL);
}

void BranchWatch::CountTakenPhysical(BranchWatch& watch, u32 origin, u32 destination,
                                     u32 instruction)
{
  watch.HitTaken(origin, destination, instruction, PHYSICAL);
}

void BranchWatch::CountTakenVirtualKey(BranchWatch& watch, u64 addresses, u32 instruction)
{
  CountTakenVirtualN(watch, addresses, instruction, 1);
}

void BranchWatch::CountTakenPhysicalKey(BranchWatch& watch, u64 addresses, u32 instruction)
{
  CountTakenPhysicalN(watch, addresses, instruction, 1);
}

void BranchWatch::CountNotTakenVirtualKey(BranchWatch& watch, u64 addresses, u32 instruction)
{
  ++watch.m_hits[NOT_TAKEN][VIRTUAL][{addresses, instruction}];
}

void BranchWatch::CountNotTakenPhysicalKey(BranchWatch& watch, u64 addresses, u32 instruction)
{
  ++watch.m_hits[NOT_TAKEN][PHYSICAL][{addresses, instruction}];
}

void BranchWatch::CountTakenVirtualN(BranchWatch& watch, u64 addresses, u32 instruction, u32 count)
{
  watch.m_hits[TAKEN][VIRTUAL][{addresses, instruction}] += count;
}

void BranchWatch::CountTakenPhysicalN(BranchWatch& watch, u64 addresses, u32 instruction, u32 count)
{
  watch.m_hits[TAKEN][PHYSICAL][{addresses, instruction}] += count;
}
