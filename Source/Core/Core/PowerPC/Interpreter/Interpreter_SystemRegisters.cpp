// Moves to and from the condition register, the FPSCR, the MSR and the segment registers.

#include "Core/PowerPC/Interpreter/FloatArithmetic.h"
#include "Core/PowerPC/Interpreter/Interpreter.h"
#include "Core/PowerPC/Interpreter/RoutineHelpers.h"
#include "Core/PowerPC/MMU.h"
#include "Core/PowerPC/PowerPC.h"
#include "Core/System.h"

using namespace PowerPC;

namespace
{
// Executes the condition register logic and the moves between general or floating-point registers
// and CR, XER, FPSCR, MSR and the segment registers. PowerPC numbers fields and bits from the most
// significant end, and FieldShift and BitMask turn those numbers into shifts and masks. Writes to
// the FPSCR by the move instructions meet in WriteFPSCR, and segment accesses in ReadSegment and
// WriteSegment, which also check privilege. After a change to the FPSCR, MSR or a segment, the
// parts that depend on it are told, once the new value is stored.
constexpr u64 FPSCR_IN_FPR = 0xFFF8'0000'0000'0000;

// Field 0 gives a shift of 28 and field 7 a shift of 0. A field above 7 would wrap around, as the
// arithmetic is unsigned.
constexpr u32 FieldShift(u32 field)
{
  return 28 - 4 * field;
}

// Bit 0 gives 0x80000000 and bit 31 gives 1; the number must stay below 32 for the shift to be
// defined.
constexpr u32 BitMask(u32 bit)
{
  return 0x8000'0000 >> bit;
}

// The top four address bits choose one of 16 segments: 0x81234567 belongs to segment 8.
constexpr u32 SegmentOf(u32 address)
{
  return address >> 28;
}

// Both source bits are read before the target is set, so the target may be one of them.
template <typename Operation>
void CombineConditions(Interpreter& interpreter, Instruction inst, Operation operation)
{
  ConditionRegister& cr = interpreter.GetState().cr;
  cr.SetBit(inst.CRBD(), operation(cr.GetBit(inst.CRBA()), cr.GetBit(inst.CRBB())));
}

// FEX and VX cannot be written: they follow from the other bits.
void WriteFPSCR(Interpreter& interpreter, u32 mask, u32 value)
{
  PowerPCState& state = interpreter.GetState();
  // Bits of value outside the mask are ignored and reserved bits end up zero. With 0x3 stored,
  // mask 0xF and value 0x1 leave 0x1 in the low field.
  state.fpscr.hex = ((state.fpscr.hex & ~mask) | (value & mask)) & ~FPSCR_RESERVED;
  // The summary bits depend on the exception and enable bits, so they are worked out after the
  // store, which may also have overwritten them.
  RecomputeFPSummary(state);
  // Called for every write, without checking whether the mask covered the rounding mode.
  interpreter.GetSystem().GetPowerPC().RoundingModeUpdated();
}

void ReadSegment(PowerPCState& state, Instruction inst, u32 segment)
{
  if (RequireSupervisor(state))
    state.gpr[inst.RD()] = state.sr[segment];
}

void WriteSegment(Interpreter& interpreter, Instruction inst, u32 segment)
{
  PowerPCState& state = interpreter.GetState();
  if (!RequireSupervisor(state))
    return;
  state.sr[segment] = state.gpr[inst.RS()];
  // The segment registers take part in address translation, so the page mappings are redone after
  // the new value is in place. A user-mode attempt returns before either step.
  interpreter.GetMMU().RemapPageTable();
}
}  // namespace

void Interpreter::crand(Interpreter& interpreter, Instruction inst)
{
  CombineConditions(interpreter, inst, [](bool a, bool b) { return a && b; });
}

void Interpreter::crandc(Interpreter& interpreter, Instruction inst)
{
  CombineConditions(interpreter, inst, [](bool a, bool b) { return a && !b; });
}

// With the same bit as both sources this always sets the target, just as crxor always clears it.
void Interpreter::creqv(Interpreter& interpreter, Instruction inst)
{
  CombineConditions(interpreter, inst, [](bool a, bool b) { return a == b; });
}

void Interpreter::crnand(Interpreter& interpreter, Instruction inst)
{
  CombineConditions(interpreter, inst, [](bool a, bool b) { return !(a && b); });
}

void Interpreter::crnor(Interpreter& interpreter, Instruction inst)
{
  CombineConditions(interpreter, inst, [](bool a, bool b) { return !(a || b); });
}

void Interpreter::cror(Interpreter& interpreter, Instruction inst)
{
  CombineConditions(interpreter, inst, [](bool a, bool b) { return a || b; });
}

void Interpreter::crorc(Interpreter& interpreter, Instruction inst)
{
  CombineConditions(interpreter, inst, [](bool a, bool b) { return a || !b; });
}

void Interpreter::crxor(Interpreter& interpreter, Instruction inst)
{
  CombineConditions(interpreter, inst, [](bool a, bool b) { return a != b; });
}

void Interpreter::mcrf(Interpreter& interpreter, Instruction inst)
{
  PowerPCState& state = interpreter.GetState();
  state.cr.SetField(inst.CRFD(), state.cr.GetField(inst.CRFS()));
}

// The shift of 28 leaves exactly the top four bits of XER: 0xA0000000 puts 0xA in the field. They
// are cleared only after the copy, and the rest of XER stays.
void Interpreter::mcrxr(Interpreter& interpreter, Instruction inst)
{
  PowerPCState& state = interpreter.GetState();
  state.cr.SetField(inst.CRFD(), state.GetXER() >> FieldShift(0));
  state.xer_carry = 0;
  state.xer_so_ov = 0;
}

void Interpreter::mfcr(Interpreter& interpreter, Instruction inst)
{
  PowerPCState& state = interpreter.GetState();
  state.gpr[inst.RD()] = state.cr.Get();
}

void Interpreter::mtcrf(Interpreter& interpreter, Instruction inst)
{
  PowerPCState& state = interpreter.GetState();
  // Each bit of CRM stands for a whole four-bit field, the highest for field 0: 0x80 expands to
  // 0xF0000000. Fields not selected keep their contents.
  const u32 mask = ExpandFieldMask(inst.CRM());
  state.cr.Set((state.cr.Get() & ~mask) | (state.gpr[inst.RS()] & mask));
}

void Interpreter::mffsx(Interpreter& interpreter, Instruction inst)
{
  PowerPCState& state = interpreter.GetState();
  // Stores a bit pattern, not a converted number: an FPSCR of 1 becomes 0xFFF8000000000001. The
  // second half of frD is not written.
  state.ps[inst.FD()].ps0 = FPSCR_IN_FPR | state.fpscr.hex;
  RecordFloatStatus(state, inst);
}

void Interpreter::mcrfs(Interpreter& interpreter, Instruction inst)
{
  PowerPCState& state = interpreter.GetState();
  const u32 shift = FieldShift(inst.CRFS());
  // The field is read before WriteFPSCR clears parts of it, because CR must receive the old bits.
  const u32 field = state.fpscr.BitsAt(shift, 4);
  // Only exception bits within the chosen field are cleared; control and result bits in the same
  // field stay as they are.
  WriteFPSCR(interpreter, 0xFu << shift & (FPSCR_FX | FPSCR_ANY_EXCEPTION), 0);
  state.cr.SetField(inst.CRFD(), field);
}

void Interpreter::mtfsb0x(Interpreter& interpreter, Instruction inst)
{
  WriteFPSCR(interpreter, BitMask(inst.CRBD()), 0);
  RecordFloatStatus(interpreter.GetState(), inst);
}

void Interpreter::mtfsb1x(Interpreter& interpreter, Instruction inst)
{
  PowerPCState& state = interpreter.GetState();
  const u32 bit = BitMask(inst.CRBD());
  // Setting an exception bit counts as raising that exception, so it goes through RaiseFPException
  // first. WriteFPSCR alone would store the bit and redo the summary, but not raise anything.
  if (bit & FPSCR_ANY_EXCEPTION)
    RaiseFPException(state, bit);
  WriteFPSCR(interpreter, bit, bit);
  RecordFloatStatus(state, inst);
}

void Interpreter::mtfsfix(Interpreter& interpreter, Instruction inst)
{
  // Field 6 gives a shift of 4, so an immediate of 1 writes 0x10 under the mask 0xF0.
  const u32 shift = FieldShift(inst.CRFD());
  WriteFPSCR(interpreter, 0xFu << shift, inst.IMM() << shift);
  RecordFloatStatus(interpreter.GetState(), inst);
}

void Interpreter::mtfsfx(Interpreter& interpreter, Instruction inst)
{
  PowerPCState& state = interpreter.GetState();
  // Takes the low 32 bits of the register's pattern, where mffsx puts them; the value is not
  // converted from floating point.
  WriteFPSCR(interpreter, ExpandFieldMask(inst.FM()), u32(state.ps[inst.FB()].ps0));
  RecordFloatStatus(state, inst);
}

void Interpreter::mfmsr(Interpreter& interpreter, Instruction inst)
{
  PowerPCState& state = interpreter.GetState();
  if (RequireSupervisor(state))
    state.gpr[inst.RD()] = state.msr.hex;
}

void Interpreter::mtmsr(Interpreter& interpreter, Instruction inst)
{
  PowerPCState& state = interpreter.GetState();
  if (!RequireSupervisor(state))
    return;

  state.msr.hex = state.gpr[inst.RS()];
  // MSRUpdated takes no argument and so has to follow the store. Exceptions come last, because
  // delivering one changes the MSR again.
  interpreter.GetSystem().GetPowerPC().MSRUpdated();

  // Whatever the new MSR enables is taken before the next instruction.
  RaiseEnabledFPException(state);
  interpreter.DeliverExceptions();
}

void Interpreter::mfsr(Interpreter& interpreter, Instruction inst)
{
  ReadSegment(interpreter.GetState(), inst, inst.SR());
}

// Only the top four bits of rB matter; the rest of the address is ignored.
void Interpreter::mfsrin(Interpreter& interpreter, Instruction inst)
{
  PowerPCState& state = interpreter.GetState();
  ReadSegment(state, inst, SegmentOf(state.gpr[inst.RB()]));
}

void Interpreter::mtsr(Interpreter& interpreter, Instruction inst)
{
  WriteSegment(interpreter, inst, inst.SR());
}

void Interpreter::mtsrin(Interpreter& interpreter, Instruction inst)
{
  WriteSegment(interpreter, inst, SegmentOf(interpreter.GetState().gpr[inst.RB()]));
}
