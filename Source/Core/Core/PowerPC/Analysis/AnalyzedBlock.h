// What the analyser finds out about a block of guest code, for the compiling cores to work from.

#pragma once

#include "Common/BitSet.h"
#include "Common/CommonTypes.h"
#include "Common/RangeSet.h"
#include "Core/PowerPC/Instruction.h"
#include "Core/PowerPC/Tables/PPCTables.h"

namespace BlockAnalysis
{
using Common::BitSet32;
using Common::BitSet8;

constexpr u32 NO_BRANCH_TARGET = 0xFFFF'FFFF;
constexpr u8 NO_FPR = 0xFF;

struct AnalyzedOp
{
  OpId Id() const { return info->Id(); }
  BitSet32 FPRsWritten() const
  {
    return fpr_written == NO_FPR ? BitSet32{} : BitSet32{fpr_written};
  }

  PowerPC::Instruction inst;
  const GekkoOPInfo* info = nullptr;
  u32 address = 0;
  u32 branch_target = NO_BRANCH_TARGET;
  // Its place in the block before independent neighbours were swapped.
  u32 decoded_at = 0;

  BitSet32 gprs_read;
  BitSet32 gprs_written;
  BitSet32 fprs_read;
  u8 fpr_written = NO_FPR;
  BitSet8 crs_read;
  BitSet8 crs_written;

  bool branch_decrements_ctr = false;
  // The branch closes a loop that only polls, back to the start of the block.
  bool is_idle_loop_branch = false;

  // Whether the flag, as this instruction leaves it, may still be read.
  bool wants_fprf = false;
  bool wants_ca = false;
  // Reads and writes CA, and so may take it from the host's carry flag.
  bool in_carry_chain = false;
  bool sets_fprf = false;
  bool sets_ca = false;

  bool can_end_block = false;
  bool can_cause_exception = false;
  // A followed call whose return was followed too.
  bool call_returns_inline = false;
  // A followed return, which needs no code.
  bool skip = false;
  // A conditional branch whose target was decoded next: the block goes on where it is taken, and
  // is left for the next instruction where it is not.
  bool stays_if_taken = false;
  // Reached only by branches from earlier in the block: the instruction before never goes on to
  // this one.
  bool entered_by_branch_only = false;

  // After this instruction. In use: read or written later in the block. Discardable: overwritten
  // before anything, inside or outside the block, can read it.
  BitSet8 crs_in_use;
  BitSet8 crs_discardable;
  BitSet32 fprs_in_use;
  BitSet32 gprs_in_use;
  BitSet32 gprs_discardable;
  BitSet32 fprs_discardable;
  // Read later by something other than a double store, and so worth a host vector register.
  BitSet32 fprs_read_later;

  // Before this instruction: both halves are single-precision values; both halves are equal.
  BitSet32 fprs_single;
  BitSet32 fprs_duplicated;
  // Rounded by arithmetic, so the host's conversion stores them as the guest's would.
  BitSet32 fprs_store_safe_before;
  BitSet32 fprs_store_safe_after;
};

// The record of one instruction, as far as it follows from the word and its address alone. It is
// part of the library `ppctables`.
AnalyzedOp DescribeInstruction(PowerPC::Instruction inst, u32 address);

struct AnalyzedBlock
{
  u32 address = 0;
  u32 instruction_count = 0;
  u32 cycle_count = 0;
  bool uses_fpu = false;

  // Decoding stopped before an instruction that ends the block.
  bool broken = false;
  // The first instruction could not be fetched.
  bool memory_exception = false;

  BitSet8 gqrs_used;
  BitSet8 gqrs_modified;
  // Read before they are written.
  BitSet32 gpr_inputs;

  Common::RangeSet<u32> physical_ranges;
};
}  // namespace BlockAnalysis
