// Runs of loads and stores in a kernel that one test against the RAM window covers.
//
// A run is the accesses off one base register between places where the code may come in,
// unconditional branches, instructions that may end the dispatch, writes of the base and loads or
// stores with no way through the window divide. An update form off the base that is not indexed,
// and an addition of a constant to the base in its own register, move it by a known amount and so
// divide nothing: an access after them lies at its own displacement plus what they have moved the
// base by since the run began. An indexed access off two registers whose sum
// an add has left in a third, neither of them written since, lies at that third with no
// displacement. A kernel tests the whole run against the window once; with a store among them,
// against the window of stores, which is never the wider.

#pragma once

#include <map>
#include <set>
#include <vector>

#include "ChunkFlow.h"
#include "Registers.h"

namespace ChunkGen
{
struct AccessRun
{
  int base;
  s32 lowest;
  s32 highest;
  bool stores;
  size_t members;
  u32 first;
};

// Where an access of a run lies: its displacement from the run's base register.
struct PlaceOfAccess
{
  size_t run;
  s32 displacement;
};

struct AccessRuns
{
  // Null where the access at `address` is in no run.
  const AccessRun* At(u32 address) const;

  std::vector<AccessRun> runs;
  // Only the accesses of runs of more than one, which alone need the run's test.
  std::map<u32, PlaceOfAccess> places;
};

AccessRuns FindAccessRuns(const ChunkFlow& flow, StaticRecompRange scope);

// Before each instruction of the scope, the registers that may hold an address outside cached RAM:
// those that a constant outside it reaches, through copies, sums and the bases of update forms,
// along any way through the scope. Of any other value nothing is known.
std::vector<Registers> FindBasesOutsideRAM(const ChunkFlow& flow, StaticRecompRange scope);

// The runs of two or more accesses of a chunk that it tests once, at their first access, and where
// the test fails steps from there, so that their accesses have no slow path of their own. A base
// that may hold an address outside cached RAM, such as a device's registers, would fail the test
// each time, and its runs are left to test each access; so are those with an access that a loop's
// test at its head covers (`covered`).
AccessRuns FindRunsTestedOnce(const ChunkFlow& flow, StaticRecompRange scope,
                              const std::set<u32>& covered);
}  // namespace ChunkGen
