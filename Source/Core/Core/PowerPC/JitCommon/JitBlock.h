// One compiled block of guest code.

#pragma once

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
    // The host code to patch.
    u8* exit_code = nullptr;
    u32 target_address = 0;
    bool linked = false;
    bool is_call = false;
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
  Common::RangeSet<u32> physical_ranges;
  // Kept only in debug mode.
  std::vector<SourceInstruction> source_instructions;
  // Present only while profiling.
  std::unique_ptr<Profile> profile;
};
