// Decodes a block of guest code, reorders it where that helps, and works out what each
// instruction needs and leaves behind. Nothing carries over from one block to the next.

#pragma once

#include <span>

#include "Common/CommonTypes.h"
#include "Core/PowerPC/Analysis/AnalyzedBlock.h"

namespace Core
{
class System;
}

namespace BlockAnalysis
{
enum AnalyzerOption : u32
{
  // A conditional branch or a trap does not end the block.
  OPTION_CONDITIONAL_CONTINUE = 0x01,
  // Decoding goes on at the target of an unconditional branch.
  OPTION_BRANCH_FOLLOW = 0x02,
  // Compares move down towards their branches.
  OPTION_BRANCH_MERGE = 0x10,
  // Instructions that pass a carry move next to each other.
  OPTION_CARRY_MERGE = 0x20,
  // `cror` moves up towards its compare.
  OPTION_CROR_MERGE = 0x40,
  // Decoding goes on past a branch that leaves the block, where a branch further up jumps forward
  // to the next instruction.
  OPTION_JOIN_PAST_EXITS = 0x80,
  OPTION_ALL = 0xF3,
};

class Analyzer
{
public:
  // Copies of the settings of the same names.
  struct Switches
  {
    bool debugging = false;
    bool follow_branches = false;
    bool float_exceptions = false;
    bool div_by_zero_exceptions = false;
    // Or the whole JIT: either way, the interpreter runs floating-point arithmetic.
    bool floating_point_off = false;
  };

  explicit Analyzer(Core::System& system) : m_system(system) {}

  void SetOptions(u32 options) { m_options |= options; }
  void ClearOptions(u32 options) { m_options &= ~options; }
  bool HasOption(AnalyzerOption option) const { return (m_options & option) != 0; }
  void SetSwitches(const Switches& switches) { m_switches = switches; }

  // Fills `block` and the first block.instruction_count records of `buffer`, and answers the
  // address where decoding stopped. A buffer of one record asks for a single instruction.
  u32 Analyze(u32 address, AnalyzedBlock& block, std::span<AnalyzedOp> buffer) const;

private:
  enum class ReorderKind
  {
    Carry,
    Compare,
    Cror,
  };

  u32 Decode(AnalyzedBlock& block, std::span<AnalyzedOp> buffer) const;
  void FillOpUsage(AnalyzedBlock& block, AnalyzedOp& op, bool& fpu_checked) const;
  void FindLiveValues(AnalyzedBlock& block, std::span<AnalyzedOp> ops) const;
  bool IsHooked(u32 address) const;
  bool HasBreakPoint(u32 address) const;

  void ReorderOps(std::span<AnalyzedOp> ops) const;
  void ReorderPass(std::span<AnalyzedOp> ops, bool reverse, ReorderKind kind) const;
  bool CanSwap(const AnalyzedOp& a, const AnalyzedOp& b) const;

  Core::System& m_system;
  u32 m_options = 0;
  Switches m_switches;
};
}  // namespace BlockAnalysis
