// The extension instructions. They run before the main instruction and see the registers as they
// were; their register results wait in the queue until the main instruction is done.

#include "Common/Logging/Log.h"
#include "Core/DSP/Interpreter/DSPIntHandlers.h"

namespace DSP::Interpreter::Ops
{
namespace
{
// Performs the parallel half of an instruction: memory is read and written at once, while
// everything meant for a register goes through QueueExtWrite into slots numbered from 0. The
// handlers mostly pick a shared routine and tell it, with Advance or PairAdvance, whether an
// address register moves by one or by its index register. No handler assigns a register directly,
// so each address and source value within a handler is the old one, whatever the order of the
// queued writes.
enum class Advance
{
  Increment,
  AddIndex,
};

// Only computes the new address; the caller has to queue it, or the register does not move.
u16 Advanced(DSPInterpreter& dsp, int n, Advance advance)
{
  return advance == Advance::Increment ? dsp.IncrementAR(n) : dsp.AddIndexToAR(n, s16(dsp.IX(n)));
}

// How a pair form moves its first register and AR3: by one, or by the register's own index.
struct PairAdvance
{
  Advance first;
  Advance ar3;
};

constexpr PairAdvance PLAIN{Advance::Increment, Advance::Increment};
// The first register moves by its index and AR3 by one; M swaps the two.
constexpr PairAdvance N{Advance::AddIndex, Advance::Increment};
constexpr PairAdvance M{Advance::Increment, Advance::AddIndex};
constexpr PairAdvance NM{Advance::AddIndex, Advance::AddIndex};

void Store(DSPInterpreter& dsp, u16 word, Advance advance)
{
  const int d = word & 3;
  // Bits 3-4 select registers 28 to 31, the low and middle parts of the accumulators. The address
  // is the one from before the advance.
  dsp.State().WriteDataMemory(dsp.AR(d), dsp.OpReadRegister(REG_AC0_L + ((word >> 3) & 3)));
  dsp.QueueExtWrite(0, REG_AR0 + d, Advanced(dsp, d, advance));
}

void LoadOne(DSPInterpreter& dsp, u16 word, Advance advance)
{
  const int r = REG_AX0_L + ((word >> 3) & 7);
  const int s = word & 3;
  const u16 value = dsp.State().ReadDataMemory(dsp.AR(s));
  const u16 address = Advanced(dsp, s, advance);
  // In 40-bit mode, loading a middle part sets the whole accumulator, which takes two further
  // slots and moves the address update from slot 1 to slot 3.
  if ((r == REG_AC0_M || r == REG_AC1_M) && (dsp.SR() & SR_BIT_40))
  {
    // The offsets rely on the register numbering: from AC0.M (30), 30 - 14 is AC0.H (16) and 30 -
    // 2 is AC0.L (28). Loading 0x8000 queues 0xFFFF for the high part and 0 for the low part.
    dsp.QueueExtWrite(0, r - 14, s16(value) < 0 ? 0xFFFF : 0);
    dsp.QueueExtWrite(1, r, value);
    dsp.QueueExtWrite(2, r - 2, 0);
    dsp.QueueExtWrite(3, REG_AR0 + s, address);
    return;
  }
  dsp.QueueExtWrite(0, r, value);
  dsp.QueueExtWrite(1, REG_AR0 + s, address);
}

// LS stores through AR3 and loads through AR0; SL the other way round.
void LoadStore(DSPInterpreter& dsp, u16 word, int store_ar, int load_ar, PairAdvance advance)
{
  DSPCoreState& state = dsp.State();
  // The store goes out before the load below, an order that matters when both address registers
  // hold the same address.
  state.WriteDataMemory(dsp.AR(store_ar), dsp.OpReadRegister(REG_AC0_M + (word & 1)));
  dsp.QueueExtWrite(0, REG_AX0_L + ((word >> 4) & 3), state.ReadDataMemory(dsp.AR(load_ar)));
  dsp.QueueExtWrite(1, REG_AR0 + 3, Advanced(dsp, 3, advance.ar3));
  // The first part of the advance belongs to AR0 and the other to AR3 in both directions,
  // whichever of them does the storing.
  dsp.QueueExtWrite(2, REG_AR0, Advanced(dsp, 0, advance.first));
}

// Two loads in one 1024-word bank read the same word.
u16 SecondAddress(DSPInterpreter& dsp, int s)
{
  // Shifting by 10 leaves the bank number: 0x0410 and 0x07FF are both in bank 1, so the AR3
  // address is replaced, while 0x0800 is in bank 2 and is used as it stands. AR3 is still advanced
  // by the callers in either case.
  return (dsp.AR(s) >> 10) == (dsp.AR(3) >> 10) ? dsp.AR(s) : dsp.AR(3);
}

void LoadDual(DSPInterpreter& dsp, u16 word, PairAdvance advance)
{
  DSPCoreState& state = dsp.State();
  const int s = word & 3;
  // Bits 5 and 4 choose the high or low half separately, but the word from the first register
  // always goes to AX0 and the second word to AX1.
  const int first = (word & 0x20) ? REG_AX0_H : REG_AX0_L;
  const int second = (word & 0x10) ? REG_AX1_H : REG_AX1_L;
  dsp.QueueExtWrite(0, first, state.ReadDataMemory(dsp.AR(s)));
  dsp.QueueExtWrite(1, second, state.ReadDataMemory(SecondAddress(dsp, s)));
  dsp.QueueExtWrite(2, REG_AR0 + s, Advanced(dsp, s, advance.first));
  dsp.QueueExtWrite(3, REG_AR0 + 3, Advanced(dsp, 3, advance.ar3));
}

// Fills both halves of a single AX register, the high one through AR0 or AR1 and the low one
// through AR3, where LoadDual fills one half of each.
void LoadAx(DSPInterpreter& dsp, u16 word, PairAdvance advance)
{
  DSPCoreState& state = dsp.State();
  const int s = (word >> 5) & 1;
  const int r = (word >> 4) & 1;
  dsp.QueueExtWrite(0, REG_AX0_H + r, state.ReadDataMemory(dsp.AR(s)));
  dsp.QueueExtWrite(1, REG_AX0_L + r, state.ReadDataMemory(SecondAddress(dsp, s)));
  dsp.QueueExtWrite(2, REG_AR0 + s, Advanced(dsp, s, advance.first));
  dsp.QueueExtWrite(3, REG_AR0 + 3, Advanced(dsp, 3, advance.ar3));
}
}  // namespace

void ext_nop(DSPInterpreter&, u16) {}

void ext_dr(DSPInterpreter& dsp, u16 word)
{
  dsp.QueueExtWrite(0, REG_AR0 + (word & 3), dsp.DecrementAR(word & 3));
}

void ext_ir(DSPInterpreter& dsp, u16 word)
{
  dsp.QueueExtWrite(0, REG_AR0 + (word & 3), dsp.IncrementAR(word & 3));
}

void ext_nr(DSPInterpreter& dsp, u16 word)
{
  const int d = word & 3;
  dsp.QueueExtWrite(0, REG_AR0 + d, dsp.AddIndexToAR(d, s16(dsp.IX(d))));
}

void ext_mv(DSPInterpreter& dsp, u16 word)
{
  // The source is read now and written later, so the main instruction may change the same
  // accumulator without affecting the value moved.
  dsp.QueueExtWrite(0, REG_AX0_L + ((word >> 2) & 3), dsp.OpReadRegister(REG_AC0_L + (word & 3)));
}

void ext_s(DSPInterpreter& dsp, u16 word)
{
  Store(dsp, word, Advance::Increment);
}

void ext_sn(DSPInterpreter& dsp, u16 word)
{
  Store(dsp, word, Advance::AddIndex);
}

void ext_l(DSPInterpreter& dsp, u16 word)
{
  LoadOne(dsp, word, Advance::Increment);
}

void ext_ln(DSPInterpreter& dsp, u16 word)
{
  LoadOne(dsp, word, Advance::AddIndex);
}

void ext_ls(DSPInterpreter& dsp, u16 word)
{
  LoadStore(dsp, word, 3, 0, PLAIN);
}

void ext_lsn(DSPInterpreter& dsp, u16 word)
{
  LoadStore(dsp, word, 3, 0, N);
}

void ext_lsm(DSPInterpreter& dsp, u16 word)
{
  LoadStore(dsp, word, 3, 0, M);
}

void ext_lsnm(DSPInterpreter& dsp, u16 word)
{
  LoadStore(dsp, word, 3, 0, NM);
}

void ext_sl(DSPInterpreter& dsp, u16 word)
{
  LoadStore(dsp, word, 0, 3, PLAIN);
}

void ext_sln(DSPInterpreter& dsp, u16 word)
{
  LoadStore(dsp, word, 0, 3, N);
}

void ext_slm(DSPInterpreter& dsp, u16 word)
{
  LoadStore(dsp, word, 0, 3, M);
}

void ext_slnm(DSPInterpreter& dsp, u16 word)
{
  LoadStore(dsp, word, 0, 3, NM);
}

void ext_ld(DSPInterpreter& dsp, u16 word)
{
  LoadDual(dsp, word, PLAIN);
}

void ext_ldn(DSPInterpreter& dsp, u16 word)
{
  LoadDual(dsp, word, N);
}

void ext_ldm(DSPInterpreter& dsp, u16 word)
{
  LoadDual(dsp, word, M);
}

void ext_ldnm(DSPInterpreter& dsp, u16 word)
{
  LoadDual(dsp, word, NM);
}

void ext_ldax(DSPInterpreter& dsp, u16 word)
{
  LoadAx(dsp, word, PLAIN);
}

void ext_ldaxn(DSPInterpreter& dsp, u16 word)
{
  LoadAx(dsp, word, N);
}

void ext_ldaxm(DSPInterpreter& dsp, u16 word)
{
  LoadAx(dsp, word, M);
}

void ext_ldaxnm(DSPInterpreter& dsp, u16 word)
{
  LoadAx(dsp, word, NM);
}

void unknown(DSPInterpreter& dsp, u16 word)
{
  (void)dsp;
  // A zero word passes silently and other words are logged; neither changes the interpreter's
  // state.
  if (word != 0)
    LOG_ERROR(DSPLLE, "LLE: Unrecognized opcode {:#06x}", word);
}
}  // namespace DSP::Interpreter::Ops
