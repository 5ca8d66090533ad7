// Address-register updates, branches, calls, hardware loops and the status-bit instructions.

#include "Core/DSP/Interpreter/DSPIntHandlers.h"

namespace DSP::Interpreter::Ops
{
namespace
{
// Carries out control flow and small register updates by changing the pc, the status register, the
// address registers and the hardware stacks directly. Conditional instructions test the code in
// the low four bits of their word. Those with a second word fetch it before the test, so that the
// pc is past it whichever way the test goes. Calls and loops share the call stack, and starting a
// loop also pushes its end address and its count, so the three pushes belong together.
constexpr int Condition(u16 word)
{
  return word & 0xF;
}

// The saved pc is the start of the body, so all words of the loop instruction must have been
// fetched by now. Both callers keep a count of zero away from here.
void StartLoop(DSPInterpreter& dsp, u16 count, u16 end_address)
{
  DSPCoreState& state = dsp.State();
  state.PushStack(STACK_CALL, state.pc);
  state.PushStack(STACK_LOOP_ADDRESS, end_address);
  state.PushStack(STACK_LOOP_COUNTER, count);
}

// The pc serves as both start and end address, because the body is the single next instruction. A
// count of zero skips that instruction.
void RepeatNext(DSPInterpreter& dsp, u16 count)
{
  if (count != 0)
    StartLoop(dsp, count, dsp.State().pc);
  else
    dsp.State().SkipNextInstruction();
}

void RepeatBlock(DSPInterpreter& dsp, u16 count)
{
  DSPCoreState& state = dsp.State();
  // Fetched before StartLoop saves the pc, otherwise the body would begin at the address word.
  const u16 end_address = state.FetchNext();
  if (count != 0)
  {
    StartLoop(dsp, count, end_address);
    return;
  }
  // The end address names the last instruction of the block, so leaving the block means going
  // there and skipping that instruction too.
  state.pc = end_address;
  state.SkipNextInstruction();
}

// SR bits 6 to 13, as SBCLR and SBSET number them.
constexpr u16 StatusBit(u16 word)
{
  // A field of 0 gives bit 6 (0x40) and a field of 7 gives bit 13 (0x2000).
  return u16(1 << ((word & 7) + 6));
}
}  // namespace

void nop(DSPInterpreter&, u16) {}

void dar(DSPInterpreter& dsp, u16 word)
{
  dsp.AR(word & 3) = dsp.DecrementAR(word & 3);
}

void iar(DSPInterpreter& dsp, u16 word)
{
  dsp.AR(word & 3) = dsp.IncrementAR(word & 3);
}

void subarn(DSPInterpreter& dsp, u16 word)
{
  const int d = word & 3;
  dsp.AR(d) = dsp.SubtractIndexFromAR(d, s16(dsp.IX(d)));
}

void addarn(DSPInterpreter& dsp, u16 word)
{
  const int d = word & 3;
  // The index register has its own field in bits 2-3, so it need not be the one paired with the
  // address register, as it is in subarn.
  dsp.AR(d) = dsp.AddIndexToAR(d, s16(dsp.IX((word >> 2) & 3)));
}

void halt(DSPInterpreter& dsp, u16)
{
  dsp.State().dsp_control |= DSP_CONTROL_HALT;
  // The pc is already past this one-word instruction; stepping back leaves it on the halt itself.
  --dsp.State().pc;
}

void ret(DSPInterpreter& dsp, u16 word)
{
  if (dsp.TestCondition(Condition(word)))
    dsp.State().pc = dsp.State().PopStack(STACK_CALL);
}

// The condition is tested against the current status before the saved one replaces it. If it
// fails, neither stack is popped.
void rti(DSPInterpreter& dsp, u16 word)
{
  if (!dsp.TestCondition(Condition(word)))
    return;
  dsp.SR() = dsp.State().PopStack(STACK_DATA);
  dsp.State().pc = dsp.State().PopStack(STACK_CALL);
}

void call(DSPInterpreter& dsp, u16 word)
{
  DSPCoreState& state = dsp.State();
  const u16 target = state.FetchNext();
  if (!dsp.TestCondition(Condition(word)))
    return;
  // With the target word already fetched, the saved pc is the instruction after the call.
  state.PushStack(STACK_CALL, state.pc);
  state.pc = target;
}

void ifcc(DSPInterpreter& dsp, u16 word)
{
  if (!dsp.TestCondition(Condition(word)))
    dsp.State().SkipNextInstruction();
}

void jcc(DSPInterpreter& dsp, u16 word)
{
  const u16 target = dsp.State().FetchNext();
  if (dsp.TestCondition(Condition(word)))
    dsp.State().pc = target;
}

void jmprcc(DSPInterpreter& dsp, u16 word)
{
  // Three bits reach register numbers 0 to 7 only, the address and index registers.
  if (dsp.TestCondition(Condition(word)))
    dsp.State().pc = dsp.OpReadRegister((word >> 5) & 7);
}

void callr(DSPInterpreter& dsp, u16 word)
{
  if (!dsp.TestCondition(Condition(word)))
    return;
  DSPCoreState& state = dsp.State();
  const u16 target = dsp.OpReadRegister((word >> 5) & 7);
  state.PushStack(STACK_CALL, state.pc);
  state.pc = target;
}

void loop(DSPInterpreter& dsp, u16 word)
{
  RepeatNext(dsp, dsp.OpReadRegister(word & 0x1F));
}

void loopi(DSPInterpreter& dsp, u16 word)
{
  RepeatNext(dsp, word & 0xFF);
}

void bloop(DSPInterpreter& dsp, u16 word)
{
  RepeatBlock(dsp, dsp.OpReadRegister(word & 0x1F));
}

void bloopi(DSPInterpreter& dsp, u16 word)
{
  RepeatBlock(dsp, word & 0xFF);
}

void sbclr(DSPInterpreter& dsp, u16 word)
{
  dsp.SR() &= ~StatusBit(word);
}

void sbset(DSPInterpreter& dsp, u16 word)
{
  dsp.SR() |= StatusBit(word);
}

// M2, M0, CLR15, SET15, SET16 and SET40: bit 8 of the word sets or clears the chosen bit.
void srbith(DSPInterpreter& dsp, u16 word)
{
  // The values below 0xA match no case and leave the status register unchanged.
  switch ((word >> 8) & 0xF)
  {
  case 0xA:
    dsp.SR() &= ~SR_BIT_NO_DOUBLE;
    break;
  case 0xB:
    dsp.SR() |= SR_BIT_NO_DOUBLE;
    break;
  case 0xC:
    dsp.SR() &= ~SR_BIT_UNSIGNED_MUL;
    break;
  case 0xD:
    dsp.SR() |= SR_BIT_UNSIGNED_MUL;
    break;
  case 0xE:
    dsp.SR() &= ~SR_BIT_40;
    break;
  case 0xF:
    dsp.SR() |= SR_BIT_40;
    break;
  }
}
}  // namespace DSP::Interpreter::Ops
