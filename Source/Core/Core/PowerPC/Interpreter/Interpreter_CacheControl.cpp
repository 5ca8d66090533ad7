// The instructions that manage the caches and the TLB.

#include "Common/Assert.h"
#include "Core/Config/CPUSettings.h"
#include "Core/PowerPC/Interpreter/Interpreter.h"
#include "Core/PowerPC/Interpreter/RoutineHelpers.h"
#include "Core/PowerPC/JitInterface.h"
#include "Core/PowerPC/MMU.h"
#include "Core/System.h"

using namespace PowerPC;

namespace
{
// Some games clear their own globals here, and get away with it only thanks to the data cache.
constexpr u32 LOW_MEMORY_START = 0x8000'0000;
constexpr u32 LOW_MEMORY_SIZE = 0x8000;

// Without the data-cache model the line is already in memory. Games use these instructions on code
// that they have just loaded, so the compiled code goes instead.
void ManageDataLine(Interpreter& interpreter, Instruction inst, void (MMU::*operation)(u32))
{
  const PowerPCState& state = interpreter.GetState();
  const u32 address = IndexedAddress(state, inst);
  if (state.data_cache_enabled)
    (interpreter.GetMMU().*operation)(address);
  else
    interpreter.GetSystem().GetJitInterface().InvalidateICacheLine(address);
}

void ZeroDataLine(Interpreter& interpreter, u32 address)
{
  PowerPCState& state = interpreter.GetState();
  if (state.GetHID0().DCE())
    interpreter.GetMMU().ClearDCacheLine(address & ~(CACHE_LINE_SIZE - 1));
  else
    state.RaiseAlignmentException(address);
}

bool IsSparedFromZeroing(const PowerPCState& state, u32 address)
{
  return address - LOW_MEMORY_START < LOW_MEMORY_SIZE && state.GetHID0().DCE() &&
         !state.data_cache_enabled && GetSetting(Config::Core::LowDCBZHack);
}
}  // namespace

void Interpreter::dcbst(Interpreter& interpreter, Instruction inst)
{
  ManageDataLine(interpreter, inst, &MMU::StoreDCacheLine);
}

void Interpreter::dcbf(Interpreter& interpreter, Instruction inst)
{
  ManageDataLine(interpreter, inst, &MMU::FlushDCacheLine);
}

void Interpreter::dcbi(Interpreter& interpreter, Instruction inst)
{
  if (RequireSupervisor(interpreter.GetState()))
    ManageDataLine(interpreter, inst, &MMU::InvalidateDCacheLine);
}

void Interpreter::dcbz(Interpreter& interpreter, Instruction inst)
{
  const PowerPCState& state = interpreter.GetState();
  const u32 address = IndexedAddress(state, inst);
  if (!IsSparedFromZeroing(state, address))
    ZeroDataLine(interpreter, address);
}

void Interpreter::dcbz_l(Interpreter& interpreter, Instruction inst)
{
  PowerPCState& state = interpreter.GetState();
  if (state.GetHID2().LCE())
    ZeroDataLine(interpreter, IndexedAddress(state, inst));
  else
    state.RaiseProgramException(ProgramExceptionCause::IllegalInstruction);
}

void Interpreter::dcba(Interpreter&, Instruction)
{
  ASSERT_MSG(PowerPC, 0, "dcba - Not implemented - not a Gekko instruction");
}

void Interpreter::icbi(Interpreter& interpreter, Instruction inst)
{
  PowerPCState& state = interpreter.GetState();
  state.iCache.Invalidate(interpreter.GetSystem().GetJitInterface(), IndexedAddress(state, inst));
}

void Interpreter::tlbie(Interpreter& interpreter, Instruction inst)
{
  PowerPCState& state = interpreter.GetState();
  if (RequireSupervisor(state))
    interpreter.GetMMU().InvalidateTLBEntry(state.gpr[inst.RB()]);
}

void Interpreter::tlbsync(Interpreter& interpreter, Instruction)
{
  RequireSupervisor(interpreter.GetState());
}

// Every access has completed when the next instruction starts, and nothing is prefetched.
void Interpreter::sync(Interpreter&, Instruction) {}
