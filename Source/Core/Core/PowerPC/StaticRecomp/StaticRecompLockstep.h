// A development aid that holds the module against the interpreter. After a native dispatch it winds
// memory and registers back, interprets the same code, reports what differs on standard error, and
// puts the native results back: the game never sees a difference.

#pragma once

#include <array>
#include <map>
#include <set>
#include <span>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "Core/PowerPC/StaticRecomp/ModuleABI.h"
#include "Core/PowerPC/StaticRecomp/WriteWatch.h"

class StaticRecompCore;

// How the checker finds what a dispatch stores to MEM1.
enum class LockstepStores : u8
{
  // By watching RAM's pages, and by the module's journal where the host cannot protect them.
  WATCHED_WHERE_POSSIBLE,
  // By the module's journal alone, as where the host cannot protect the pages.
  JOURNALED,
};

class StaticRecompLockstep
{
public:
  explicit StaticRecompLockstep(StaticRecompCore& core,
                                LockstepStores stores = LockstepStores::WATCHED_WHERE_POSSIBLE)
      : m_core(core), m_stores(stores)
  {
  }
  StaticRecompLockstep(const StaticRecompLockstep&) = delete;
  StaticRecompLockstep& operator=(const StaticRecompLockstep&) = delete;
  ~StaticRecompLockstep();

  // Whether the environment asks for the checker. It needs a module that was loaded from a path.
  static bool IsRequested();

  void Configure();
  bool IsEnabled() const { return m_set_journal != nullptr; }

  bool ShouldCheck(u32 address) const;
  void Begin(const CPUState& state);
  void End(const CPUState& state);

  // For the host callbacks.
  bool IsJournalOpen() const { return m_journal_open; }
  void JournalRead(u32 address, u64 value, u32 size);
  void JournalWrite(u32 address, u64 value, u32 size);
  void NoteFallback() { m_fallback_seen = true; }

  // For the fault handler: a write of the dispatch to RAM that the checker watches.
  bool LetWriteThrough(uintptr_t address) { return m_ram_watch.LetWriteThrough(address); }
  // Between bursts the core's other ways of running the guest, and the host, write RAM unwatched.
  void EndBurst() { m_ram_watch.Disarm(); }
  // Around the host's work for a hardware access of the dispatch: a device that it reaches, such as
  // the gather pipe's FIFO or the DSP, may write RAM, which is the hardware's doing and not the
  // dispatch's.
  void BeginHardwareAccess()
  {
    if (m_watching)
      m_ram_watch.BeginHostWrites();
    else
      NoteWhatTheDispatchHasLeft();
  }
  void EndHardwareAccess()
  {
    if (m_watching)
      m_ram_watch.EndHostWrites();
  }

private:
  struct Options
  {
    u64 start = 0;
    u64 limit = 0;
    u64 max_reports = 0;
    std::string filter;
    bool no_dedup = false;
    s32 step_cap = 20000;
    u32 trace_address = 0;
    u32 repeat_address = 0;
    std::unordered_set<u32> whitelist;
  };

  struct Counters
  {
    u64 checks = 0;
    u64 reports = 0;
    u64 skipped_fallback = 0;
    u64 skipped_zero = 0;
    u64 cap_hits = 0;
    u64 filtered = 0;
    u64 undercharges = 0;
    s64 max_deficit = 0;
  };

  // A piece of guest RAM, and the bytes of it that the two runs have written, by offset.
  struct Region
  {
    using Bytes = std::map<u32, u8>;

    void Save(Bytes& saved, u64 offset, u64 count) const;
    void WriteBack(const Bytes& saved) const;

    std::span<u8> memory;
    Bytes native_before = {};
    Bytes native_after = {};
    Bytes interpreter_before = {};
    // Where a device wrote last during the dispatch, which the replay, whose hardware accesses
    // reach no device, cannot do: wound back with the rest, so that the replay starts where the
    // dispatch did, but not compared.
    std::set<u32> written_by_devices = {};
  };

  enum RegionIndex
  {
    MEM1,
    LOCKED_CACHE,
    FAKE_VMEM,
    REGION_COUNT,
  };

  struct HardwareAccess
  {
    u32 address;
    u32 value;
    u32 size;
  };

  // What came of the interpreter's run.
  struct Replay
  {
    s64 cycles = 0;
    s32 steps = 0;
    bool hit_step_cap = false;
    bool undercharged = false;
    std::string differences;
  };

  void ReadOptions();
  void JournalStore(u64 offset, u64 size);
  void NoteWhatTheDispatchHasLeft();
  void FindWhatDevicesWroteLast();
  template <Region::Bytes Region::*saved>
  void ObserveStores();
  void InterceptHardware();
  u32 ReplayRead(u32 address);

  void Compare(const CPUState& native);
  Replay RunInterpreter(const CPUState& native);
  void Step(Replay& replay);
  bool IsLoopHead(u32 address) const;
  bool IsTraced() const;
  void TraceEntry(s64 native_cycles) const;

  std::string DescribeRegisters(const CPUState& native) const;
  std::string DescribeMemory() const;
  std::string DescribeHardware() const;
  void Report(const CPUState& native, const Replay& replay);

  StaticRecompCore& m_core;
  const LockstepStores m_stores;
  SetMemWriteJournalFunction* m_set_journal = nullptr;
  Options m_options;
  Counters m_counters;
  std::unordered_set<u32> m_seen_entries;

  // The check in progress.
  CPUState m_entry_state{};
  bool m_journal_open = false;
  bool m_fallback_seen = false;
  // The dispatch's stores to MEM1 are found by the watch; without it, by the module's journal.
  bool m_watching = false;
  bool m_said_journaled = false;
  WriteWatch m_ram_watch;
  // Without the watch, the journal tells only what the dispatch stores: the bytes that it has
  // stored since its last hardware access, and what it had left in those that it stored before
  // one. Where such a byte holds something else at the end, a device has written it since.
  std::vector<std::pair<u32, u32>> m_stored_since_access;
  Region::Bytes m_left_before_access;
  std::array<Region, REGION_COUNT> m_regions;
  std::vector<HardwareAccess> m_native_reads;
  std::vector<HardwareAccess> m_native_writes;
  std::vector<HardwareAccess> m_interpreter_writes;
  size_t m_reads_replayed = 0;
  bool m_reads_diverged = false;
};
