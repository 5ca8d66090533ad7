// Makes up a program while the interpreter runs it. Knowing every register at every step, it can
// aim accesses at valid memory and leave out the few cases in which the JIT is meant to differ.

#pragma once

#include <array>
#include <optional>
#include <random>
#include <vector>

#include "Assembler.h"
#include "Common/BitSet.h"
#include "Core/PowerPC/PowerPCState.h"

class JitBase;
namespace Core
{
class System;
}

// All that a random program can change, except for memory.
struct RegisterFile
{
  static constexpr std::array<u32, 11> SPRS = {
      SPR_LR,       SPR_CTR,      SPR_SPRG1,    SPR_GQR0,     SPR_GQR0 + 1, SPR_GQR0 + 2,
      SPR_GQR0 + 3, SPR_GQR0 + 4, SPR_GQR0 + 5, SPR_GQR0 + 6, SPR_GQR7};

  explicit RegisterFile(const PowerPC::PowerPCState& state);
  void Restore(PowerPC::PowerPCState& state) const;

  std::array<u32, 32> gpr;
  std::array<PowerPC::PairedSingle, 32> ps;
  std::array<u32, SPRS.size()> spr;
  u32 cr, xer, fpscr, pc;
};

// How the loop that a program may begin with goes round and ends. Every loop ends for any input:
// it counts down CTR or a counter register that nothing else in the program writes.
struct LoopPlan
{
  enum class Closing
  {
    // bdnz back to the head.
    CountDown,
    // The counter is compared, or decremented as a record form, and a branch goes back on the
    // result.
    Counter,
    // An unconditional branch back; the loop is left from its middle, by bdz or on the counter.
    Always,
  };

  Closing closing;
  // The Always loop leaves by bdz rather than on the counter.
  bool exits_by_ctr;
  // A branch on the counter goes back to the head from the middle as well, in the last rounds.
  bool goes_back_from_middle;
  // Constants that run once put the head inside the block.
  bool head_inside_block;
  // A return in the body ends a block there, so that the branches back lie in a block that starts
  // after the head.
  bool ends_block_in_body;
  // The body holds a loop of its own, on whichever of CTR or a counter the outer loop leaves free.
  bool nested;
  // Enough rounds that a time slice ends inside the loop.
  bool long_running;
  // A field is written at the head, so that a branch back, on a record form or on another field,
  // may leave the field to the way out; the body's compares favour it.
  bool compares_at_head;
  u32 head_field;

  bool UsesCTR() const
  {
    return closing == Closing::CountDown || (closing == Closing::Always && exits_by_ctr);
  }
  bool DecrementsAtHead() const { return goes_back_from_middle || closing == Closing::Always; }
};

class RandomProgram
{
public:
  static constexpr u32 CODE_ADDRESS = 0x8001'0000;
  // The data straddles two BAT blocks.
  static constexpr u32 DATA_SIZE = 0x200;
  static constexpr u32 DATA_ADDRESS = 0x8004'0000 - DATA_SIZE / 2;

  // Every instruction that the JIT compiles itself and that cannot leave the program.
  static std::vector<OpId> Repertoire(const JitBase& jit);

  // Fills the registers and the data with random values.
  RandomProgram(Core::System& system, const JitBase& jit, u32 seed);

  // Leaves the machine as it is at the end of the program. Fails now and then.
  bool Generate(const std::vector<OpId>& repertoire, size_t length);

  const Asm::Code& GetCode() const { return m_code; }
  const std::vector<OpId>& GetExecuted() const { return m_executed; }
  // What the interpreter charged for the whole program.
  u64 GetCycles() const { return m_cycles; }
  // The CR without the SO bits that integer results have written, which the JIT does not keep.
  u32 GetComparableCRBits() const;

private:
  u32 Below(u32 limit) { return m_random() % limit; }
  bool OneIn(u32 count) { return Below(count) == 0; }
  template <typename Range>
  auto AnyOf(const Range& range)
  {
    return std::data(range)[Below(u32(std::size(range)))];
  }

  u32 AnyInteger();
  u64 AnyFloat();
  u32 AnyGQR();
  u32 AnyRegister();
  u32 AnyCounter();
  u32 AnyNonZeroRegister(u32 other_than = 0);
  u32 AnyReadableCRBit(u32 field);
  PowerPC::Instruction AnyEncoding(OpId id);

  u32 EndAddress() const { return CODE_ADDRESS + u32(m_code.size()) * 4; }
  void AddUpTo(const std::vector<OpId>& repertoire, size_t length);
  void PlanLoop();
  bool AddLoop(const std::vector<OpId>& repertoire, size_t length);
  bool AddInnerLoop(const std::vector<OpId>& repertoire);
  void AddCounterClosing(u32 counter, u32 head, bool decrements, bool exact);
  void AddBetweenCompareAndBranch();
  void AddSkippableFiller();
  void AddGatherPipeWrite();
  void AddBlockEnd();
  bool RunRounds();
  bool IsMapped(PowerPC::Instruction inst) const;
  u32 AnyLoopField();
  void AddSkippableCompareAndBranch(u32 field);
  void AddSkippedCode();
  void Add(OpId id);
  void AddFollower(PowerPC::Instruction previous);
  void AddBeforeLaterReader(PowerPC::Instruction record);
  void AddProductAndSum(PowerPC::Instruction multiply);
  void AddOverwrittenAND(PowerPC::Instruction record);
  void AddConstant(u32 gpr, u32 value);
  void AddAdjustment(u32 gpr, u32 value);
  void AddAccess(PowerPC::Instruction inst);
  void AddSignedCompareOf(u32 reg);
  void AddBranch(OpId id, u32 field);
  void AddBranchOverExit(u32 field);
  void AddTrap(PowerPC::Instruction inst);
  void AddSPRMove(OpId id);

  bool Execute(PowerPC::Instruction inst);
  bool Interpret(PowerPC::Instruction inst);
  bool IsCompiledArithmetic(PowerPC::Instruction inst) const;
  bool StoresAlike(PowerPC::Instruction inst) const;
  bool ComputedAlike(PowerPC::Instruction inst, const RegisterFile& before) const;
  void KeepWhatTheJitKeeps(PowerPC::Instruction inst, const RegisterFile& before);
  void TrackSummaryOverflow(PowerPC::Instruction inst);

  Core::System& m_system;
  PowerPC::PowerPCState& m_state;
  const JitBase& m_jit;
  std::mt19937 m_random;

  // Few registers make operands alias; many make the caches evict.
  u32 m_first_register;
  u32 m_register_count;
  u32 m_constant_rarity;

  Asm::Code m_code;
  std::vector<OpId> m_executed;
  Common::BitSet8 m_inexact_so;
  bool m_in_loop = false;

  std::optional<LoopPlan> m_loop;
  // What a loop counts with; nothing else writes them.
  Common::BitSet32 m_counters;
  u32 m_outer_counter = 0;
  u32 m_inner_counter = 0;
  u32 m_middle_limit = 0;
  u64 m_cycles = 0;
};
