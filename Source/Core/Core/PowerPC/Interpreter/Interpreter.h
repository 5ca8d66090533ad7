// The core that executes one instruction at a time. It is the reference for the other cores,
// which also call its routines for whatever they do not compile.

#pragma once

#include "Common/CommonTypes.h"
#include "Core/PowerPC/CPUCoreBase.h"
#include "Core/PowerPC/Instruction.h"
#include "Core/PowerPC/PowerPCState.h"
#include "Core/PowerPC/Tables/PPCTables.h"

class BranchWatch;
namespace Core
{
class System;
}
namespace PowerPC
{
class MMU;
}

class Interpreter final : public CPUCoreBase
{
public:
  using Instruction = PowerPC::Instruction;

  // The caller has set npc to pc + 4 and afterwards moves npc into pc. A routine raises
  // exceptions; the caller delivers them.
  using Routine = void (*)(Interpreter& interpreter, Instruction inst);

  Interpreter(Core::System& system, PowerPC::PowerPCState& ppc_state, PowerPC::MMU& mmu,
              BranchWatch& branch_watch);

  void Init() override;
  void Shutdown() override {}
  void ClearCache() override {}
  void Run() override;
  void SingleStep() override;
  const char* GetName() const override { return "Interpreter64"; }

  // Executes the instruction at pc and answers its cycles, which the caller charges.
  int SingleStepInner();

  static Routine GetInstructionHandler(Instruction inst);
  static void RunInstruction(Interpreter& interpreter, Instruction inst);

  // The low 20 bits of the word are the index of the hook.
  static void HLEFunction(Interpreter& interpreter, Instruction inst);

  static constexpr bool HasCarry(u32 a, u32 b) { return b > ~a; }

  static bool ConditionHolds(const PowerPC::PowerPCState& state, Instruction inst)
  {
    return !inst.TestsCondition() || state.cr.GetBit(inst.BI()) == inst.BranchesIfTrue();
  }
  // Counts CTR down when the branch asks for it, and answers whether the branch is taken.
  static bool CountAndTest(PowerPC::PowerPCState& state, Instruction inst)
  {
    if (inst.DecrementsCTR() && (--state.CTR() == 0) != inst.BranchesIfCTRZero())
      return false;
    return ConditionHolds(state, inst);
  }

  // One routine an entry of the instruction list.
#define OP(name, ...) static void name(Interpreter& interpreter, Instruction inst);
#define ALIAS(...)
#include "Core/PowerPC/Tables/InstructionList.inc"

  // For the routines.
  Core::System& GetSystem() const
  {
    return m_system;
  }
  PowerPC::PowerPCState& GetState() const
  {
    return m_ppc_state;
  }
  PowerPC::MMU& GetMMU() const
  {
    return m_mmu;
  }
  BranchWatch& GetBranchWatch() const
  {
    return m_branch_watch;
  }
  void EndBlock()
  {
    m_end_block = true;
  }
  void DeliverExceptions();
  bool RunHook();
  // Tells the branch watch of the branch at pc; a taken branch goes to npc.
  void RecordBranch(Instruction inst, bool taken) const;

private:
  template <bool check_breakpoints>
  void RunSlice();
  int Step();
  void Execute(Instruction inst, OpId id);

  static Routine RoutineOf(OpId id)
  {
    return ROUTINES[size_t(id)];
  }
  static const std::array<Routine, PPCTables::OP_COUNT> ROUTINES;

  Core::System& m_system;
  PowerPC::PowerPCState& m_ppc_state;
  PowerPC::MMU& m_mmu;
  BranchWatch& m_branch_watch;

  Instruction m_current_instruction;
  u32 m_last_pc = 0;
  // The run of instructions must stop so that time and interrupts are seen to.
  bool m_end_block = false;
};
