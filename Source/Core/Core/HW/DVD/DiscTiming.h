// The mechanics of the disc drive: how long it takes to reach a place on the disc and to read it.
// Guest timing, movies and netplay depend on every constant and on the order of the operations.

#pragma once

#include "Common/CommonTypes.h"

class PointerWrap;

namespace DVD
{
// The drive reads whole error-correction blocks.
constexpr u64 ECC_BLOCK_SIZE = 0x8000;

// Offsets and lengths are in bytes, times in seconds.
namespace DiscTiming
{
double RawReadTime(u64 offset, u64 length, bool wii_disc);
double SeekTime(u64 from, u64 to);
// How long after `time` the offset next passes under the head.
double RotationalDelay(u64 offset, double time, bool wii_disc);
}  // namespace DiscTiming

// After a read the idle drive reads on into its buffer, from the start offset at the start time to
// the end offset at the end time.
struct ReadAheadBuffer
{
  void DoState(PointerWrap& p);

  u64 start_time = 0;
  u64 end_time = 0;
  u64 start_offset = 0;
  u64 end_offset = 0;
};

// Works out when each block of one read command arrives.
class ReadTimer
{
public:
  struct Conditions
  {
    u64 now = 0;
    u32 ticks_per_second = 0;
    bool wii_disc = false;
    // Everything counts as buffered.
    bool fast = false;
  };

  ReadTimer(const Conditions& conditions, const ReadAheadBuffer& buffer, u64 raw_offset);

  // Takes `bytes` from the next block; returns the ticks from now until they have arrived.
  s64 NextBlock(u32 bytes);
  // Sets up the reading ahead that follows the command.
  void Finish(ReadAheadBuffer& buffer) const;

private:
  void FindBufferedRange(const ReadAheadBuffer& buffer);
  void Seek();
  u64 ToTicks(double seconds) const;

  const Conditions m_conditions;
  const u64 m_first_block;
  u64 m_block;
  u64 m_buffered_start = 0;
  u64 m_buffered_end = 0;
  u64 m_head = 0;
  u64 m_ticks;
  bool m_has_sought = false;
};
}  // namespace DVD
