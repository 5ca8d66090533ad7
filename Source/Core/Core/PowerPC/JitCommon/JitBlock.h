// One compiled block of guest code.

#pragma once

#include <algorithm>
#include <array>
#include <chrono>
#include <memory>
#include <utility>
#include <vector>

#include "Common/CommonTypes.h"
#include "Common/RangeSet.h"

// The part of a block that generated dispatchers read, in standard layout for offsetof.
struct JitBlockHeader
{
  // The main code, and the out-of-line code if there is any.
  u8* near_begin = nullptr;
  u8* near_end = nullptr;
  u8* far_begin = nullptr;
  u8* far_end = nullptr;
  u8* normal_entry = nullptr;

  u32 feature_flags = 0;
  u32 effective_address = 0;
  u32 physical_address = 0;
  u32 instruction_count = 0;
  u64 fast_map_index = 0;
};

struct JitBlock : JitBlockHeader
{
  struct Exit
  {
    static constexpr u8 NO_HOST_REGISTER = 0xFF;

    // The host code to patch.
    u8* exit_code = nullptr;
    u32 target_address = 0;
    bool linked = false;
    bool is_call = false;
    // Where the exit goes unlinked, if it first stores the pc in code of its own, and the bytes
    // that linking may write there: the stub's own, or a room for the moves that hand the target
    // the registers that it loads first.
    u8* unlinked_code = nullptr;
    u8 unlinked_bytes = 0;
    // The host register that still holds each guest register as the exit leaves. Only an exit
    // that holds some has the room for a hand-over.
    std::array<u8, 32> host_of_gpr = [] {
      std::array<u8, 32> hosts;
      hosts.fill(NO_HOST_REGISTER);
      return hosts;
    }();

    bool HoldsRegisters() const
    {
      return std::ranges::any_of(host_of_gpr, [](u8 host) { return host != NO_HOST_REGISTER; });
    }
  };

  // A guest register that the block loads into a host register before anything else.
  struct EntryLoad
  {
    u8 gpr;
    u8 host;
  };

  struct Profile
  {
    using Clock = std::chrono::steady_clock;

    static void Begin(Profile* profile);
    static void End(Profile* profile, u32 cycles);

    u64 run_count = 0;
    u64 cycles = 0;
    Clock::duration host_time{};
    Clock::time_point run_start{};
  };

  struct SourceInstruction
  {
    u32 address;
    u32 word;
  };

  std::vector<Exit> exits;
  // Where the code goes on once the entry loads are done; empty if anything else comes first. The
  // entry may also load the counter and the downcount into host registers of their own.
  std::vector<EntryLoad> entry_loads;
  bool loads_counter = false;
  bool loads_downcount = false;
  const u8* loaded_entry = nullptr;
  Common::RangeSet<u32> physical_ranges;
  // Kept only in debug mode.
  std::vector<SourceInstruction> source_instructions;
  // Present only while profiling.
  std::unique_ptr<Profile> profile;
};
