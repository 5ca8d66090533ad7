// Branches, the system call and the return from an exception.

#include "Common/Assert.h"
#include "Core/Core.h"
#include "Core/HLE/HLE.h"
#include "Core/PowerPC/Debug/BranchWatch.h"
#include "Core/PowerPC/Interpreter/Interpreter.h"
#include "Core/PowerPC/Interpreter/RoutineHelpers.h"
#include "Core/PowerPC/PowerPC.h"
#include "Core/System.h"

using namespace PowerPC;

namespace
{
// Instructions are word-aligned; the low two bits of LR and CTR are not part of the target.
constexpr u32 INSTRUCTION_ADDRESS_MASK = ~3u;

// A linking branch that is not taken leaves LR alone.
inline void Branch(Interpreter& interpreter, Instruction inst, bool taken, u32 target)
{
  PowerPCState& state = interpreter.GetState();
  if (taken)
  {
    // The caller has worked out `target` already, so a linking branch through LR still goes to the
    // old LR.
    if (inst.LK())
      state.LR() = state.pc + sizeof(Instruction);
    state.npc = target;
  }

  interpreter.EndBlock();
  // Comes after npc is set, since RecordBranch reads the destination from there. The block ends
  // for a branch that is not taken as well.
  if (interpreter.GetBranchWatch().IsRecording()) [[unlikely]]
    interpreter.RecordBranch(inst, taken);
}
}  // namespace

[[gnu::noinline]] void Interpreter::RecordBranch(Instruction inst, bool taken) const
{
  if (taken)
    m_branch_watch.HitTaken(m_ppc_state.pc, m_ppc_state.npc, inst.hex, m_ppc_state.msr.IR());
  else
    m_branch_watch.HitNotTaken(m_ppc_state.pc, inst.hex, m_ppc_state.msr.IR());
}

void Interpreter::bx(Interpreter& interpreter, Instruction inst)
{
  Branch(interpreter, inst, true, inst.BranchTarget(interpreter.GetState().pc));
}

void Interpreter::bcx(Interpreter& interpreter, Instruction inst)
{
  PowerPCState& state = interpreter.GetState();
  // A CTR of 1 counts down to 0, so a branch that wants a nonzero CTR falls through. CTR changes
  // even when the condition then fails.
  Branch(interpreter, inst, CountAndTest(state, inst), inst.ConditionalTarget(state.pc));
}

void Interpreter::bclrx(Interpreter& interpreter, Instruction inst)
{
  PowerPCState& state = interpreter.GetState();
  Branch(interpreter, inst, CountAndTest(state, inst), state.LR() & INSTRUCTION_ADDRESS_MASK);
}

// CTR is the target, so it is neither counted nor tested, whatever BO asks for.
void Interpreter::bcctrx(Interpreter& interpreter, Instruction inst)
{
  PowerPCState& state = interpreter.GetState();
  Branch(interpreter, inst, ConditionHolds(state, inst), state.CTR() & INSTRUCTION_ADDRESS_MASK);
}

void Interpreter::sc(Interpreter& interpreter, Instruction)
{
  interpreter.GetState().Exceptions |= EXCEPTION_SYSCALL;
  // Execute does not look for a system call after the routine, so it is delivered here.
  interpreter.DeliverExceptions();
}

void Interpreter::rfi(Interpreter& interpreter, Instruction)
{
  PowerPCState& state = interpreter.GetState();
  if (!RequireSupervisor(state))
    return;

  state.npc = state.SRR0();
  // Bits outside MSR_SAVED_BITS keep their current value, and POW ends up clear whatever SRR1
  // holds. MSRUpdated must follow the last of these changes, as it acts on the finished MSR.
  state.msr.hex = (state.SRR1() & MSR_SAVED_BITS) | (state.msr.hex & ~MSR_SAVED_BITS);
  state.msr.hex &= ~MSR_POW;
  interpreter.GetSystem().GetPowerPC().MSRUpdated();
  interpreter.EndBlock();
}

void Interpreter::HLEFunction(Interpreter& interpreter, Instruction inst)
{
  // Reached both from RunHook and as a routine of its own. The hook may have changed any guest
  // state, so the block ends.
  interpreter.EndBlock();
  ASSERT(Core::IsCPUThread());
  const Core::CPUThreadGuard guard(interpreter.GetSystem());
  HLE::Execute(guard, interpreter.GetState().pc, inst.hex);
}
