// Loads, stores and register moves.

#include "Core/DSP/Interpreter/DSPIntHandlers.h"

namespace DSP::Interpreter::Ops
{
namespace
{
// Moves 16-bit words between registers, data memory and instruction memory. What goes into a
// register passes through Load, which lets the interpreter extend an accumulator afterwards;
// stores read the register and write straight to data memory. The indirect forms share one body
// for each direction: it accesses memory through the old address and only then applies the Update
// that the handler chose.
enum class Update
{
  None,
  Decrement,
  Increment,
  AddIndex,
};

// Assigns the address register at once, unlike the extension instructions, which queue their
// updates.
void UpdateAR(DSPInterpreter& dsp, int n, Update update)
{
  switch (update)
  {
  case Update::None:
    break;
  case Update::Decrement:
    dsp.AR(n) = dsp.DecrementAR(n);
    break;
  case Update::Increment:
    dsp.AR(n) = dsp.IncrementAR(n);
    break;
  case Update::AddIndex:
    dsp.AR(n) = dsp.AddIndexToAR(n, s16(dsp.IX(n)));
    break;
  }
}

void Load(DSPInterpreter& dsp, int number, u16 value)
{
  dsp.OpWriteRegister(number, value);
  // Receives only the register number, so the new value must already have been written. It is
  // called for every target, and the decision whether to extend is left to it.
  dsp.ExtendAccumOnMidLoad(number);
}

// The high byte of short addresses comes from CR.
u16 ShortAddress(DSPInterpreter& dsp, u16 word)
{
  // A CR of 0x00FF and a low byte of 0x12 give 0xFF12; the cast drops whatever CR holds above its
  // low byte.
  return u16((dsp.State().r.cr << 8) | (word & 0xFF));
}

void LoadInstructionWord(DSPInterpreter& dsp, u16 word, Update update)
{
  // A single bit selects the target, so words from instruction memory can only go to a middle
  // part.
  const int number = REG_AC0_M + ((word >> 8) & 1);
  const int s = word & 3;
  Load(dsp, number, dsp.State().ReadInstructionMemory(dsp.AR(s)));
  UpdateAR(dsp, s, update);
}

void LoadIndirect(DSPInterpreter& dsp, u16 word, Update update)
{
  const int s = (word >> 5) & 3;
  Load(dsp, word & 0x1F, dsp.State().ReadDataMemory(dsp.AR(s)));
  // Runs after the load, so if the target is the same address register, it is the loaded value
  // that gets updated.
  UpdateAR(dsp, s, update);
}

void StoreIndirect(DSPInterpreter& dsp, u16 word, Update update)
{
  const int d = (word >> 5) & 3;
  // The register is read before the update, so storing the address register itself saves its old
  // value.
  dsp.State().WriteDataMemory(dsp.AR(d), dsp.OpReadRegister(word & 0x1F));
  UpdateAR(dsp, d, update);
}
}  // namespace

void lri(DSPInterpreter& dsp, u16 word)
{
  Load(dsp, word & 0x1F, dsp.State().FetchNext());
}

void lris(DSPInterpreter& dsp, u16 word)
{
  // The low byte is sign-extended: 0xFE loads 0xFFFE. Three bits reach registers 24 to 31.
  Load(dsp, REG_AX0_L + ((word >> 8) & 7), u16(s16(s8(word))));
}

void lr(DSPInterpreter& dsp, u16 word)
{
  const u16 address = dsp.State().FetchNext();
  Load(dsp, word & 0x1F, dsp.State().ReadDataMemory(address));
}

void sr(DSPInterpreter& dsp, u16 word)
{
  const u16 address = dsp.State().FetchNext();
  dsp.State().WriteDataMemory(address, dsp.OpReadRegister(word & 0x1F));
}

void mrr(DSPInterpreter& dsp, u16 word)
{
  const int d = (word >> 5) & 0x1F;
  // Goes through Load, so a move into a middle part is extended just like a load from memory.
  Load(dsp, d, dsp.OpReadRegister(word & 0x1F));
}

void si(DSPInterpreter& dsp, u16 word)
{
  // Sign extension, not CR, supplies the high byte: 0x00-0x7F stay at the bottom of data memory
  // and 0x80-0xFF become 0xFF80-0xFFFF.
  const u16 address = u16(s16(s8(word)));
  dsp.State().WriteDataMemory(address, dsp.State().FetchNext());
}

void ilrr(DSPInterpreter& dsp, u16 word)
{
  LoadInstructionWord(dsp, word, Update::None);
}

void ilrrd(DSPInterpreter& dsp, u16 word)
{
  LoadInstructionWord(dsp, word, Update::Decrement);
}

void ilrri(DSPInterpreter& dsp, u16 word)
{
  LoadInstructionWord(dsp, word, Update::Increment);
}

void ilrrn(DSPInterpreter& dsp, u16 word)
{
  LoadInstructionWord(dsp, word, Update::AddIndex);
}

void lrr(DSPInterpreter& dsp, u16 word)
{
  LoadIndirect(dsp, word, Update::None);
}

void lrrd(DSPInterpreter& dsp, u16 word)
{
  LoadIndirect(dsp, word, Update::Decrement);
}

void lrri(DSPInterpreter& dsp, u16 word)
{
  LoadIndirect(dsp, word, Update::Increment);
}

void lrrn(DSPInterpreter& dsp, u16 word)
{
  LoadIndirect(dsp, word, Update::AddIndex);
}

void srr(DSPInterpreter& dsp, u16 word)
{
  StoreIndirect(dsp, word, Update::None);
}

void srrd(DSPInterpreter& dsp, u16 word)
{
  StoreIndirect(dsp, word, Update::Decrement);
}

void srri(DSPInterpreter& dsp, u16 word)
{
  StoreIndirect(dsp, word, Update::Increment);
}

void srrn(DSPInterpreter& dsp, u16 word)
{
  StoreIndirect(dsp, word, Update::AddIndex);
}

void lrs(DSPInterpreter& dsp, u16 word)
{
  Load(dsp, REG_AX0_L + ((word >> 8) & 7), dsp.State().ReadDataMemory(ShortAddress(dsp, word)));
}

void srs(DSPInterpreter& dsp, u16 word)
{
  // Two bits reach only registers 28 to 31, the low and middle accumulator parts, whereas lrs can
  // also load the AX halves.
  dsp.State().WriteDataMemory(ShortAddress(dsp, word),
                              dsp.OpReadRegister(REG_AC0_L + ((word >> 8) & 3)));
}

void srsh(DSPInterpreter& dsp, u16 word)
{
  // Bit 8 selects the high part of either accumulator, which srs cannot reach.
  dsp.State().WriteDataMemory(ShortAddress(dsp, word),
                              dsp.OpReadRegister(REG_AC0_H + ((word >> 8) & 1)));
}
}  // namespace DSP::Interpreter::Ops
