// Counts how often each branch went each way, for finding the code behind something seen in a
// game. It takes no lock: use it on the CPU thread or with the CPU paused.

#pragma once

#include <functional>
#include <unordered_map>

#include "Common/CommonTypes.h"

class BranchWatch
{
public:
  struct Key
  {
    u32 Origin() const { return u32(addresses); }
    u32 Destination() const { return u32(addresses >> 32); }
    bool operator==(const Key&) const = default;

    u64 addresses;
    u32 instruction;
  };

  struct KeyHash
  {
    size_t operator()(const Key& key) const { return std::hash<u64>{}(key.addresses); }
  };

  using HitCounts = std::unordered_map<Key, u64, KeyHash>;

  static constexpr u64 PackAddresses(u32 origin, u32 destination)
  {
    return u64{destination} << 32 | origin;
  }

  // Compiled code reads the flag when it is compiled, so a change needs the code cache cleared.
  bool IsRecording() const { return m_recording; }
  void Start() { m_recording = true; }
  void Pause() { m_recording = false; }
  void Clear();

  const HitCounts& GetHits(bool taken, bool translated) const { return m_hits[taken][translated]; }

  // None of the counting operations tests IsRecording.
  void HitTaken(u32 origin, u32 destination, u32 instruction, bool translated);
  void HitNotTaken(u32 origin, u32 instruction, bool translated);

  // Entry points for generated code.
  static void CountTakenVirtual(BranchWatch& watch, u32 origin, u32 destination, u32 instruction);
  static void CountTakenPhysical(BranchWatch& watch, u32 origin, u32 destination, u32 instruction);
  static void CountTakenVirtualKey(BranchWatch& watch, u64 addresses, u32 instruction);
  static void CountTakenPhysicalKey(BranchWatch& watch, u64 addresses, u32 instruction);
  static void CountNotTakenVirtualKey(BranchWatch& watch, u64 addresses, u32 instruction);
  static void CountNotTakenPhysicalKey(BranchWatch& watch, u64 addresses, u32 instruction);
  static void CountTakenVirtualN(BranchWatch& watch, u64 addresses, u32 instruction, u32 count);
  static void CountTakenPhysicalN(BranchWatch& watch, u64 addresses, u32 instruction, u32 count);

private:
  bool m_recording = false;
  HitCounts m_hits[2][2];
};
