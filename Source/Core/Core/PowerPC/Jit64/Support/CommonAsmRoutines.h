// Operations too long to emit at every use. Blocks reach them with a plain CALL. Unless stated, a
// routine changes nothing but RSCRATCH, RSCRATCH2, XMM0, XMM1 and the flags.

#pragma once

#include "Core/PowerPC/Jit64/Support/EmuCodeBlock.h"

struct CommonAsmRoutinesBase
{
  // Eight routines by quantization type, at an address whose low byte is zero.
  using QuantizedTable = const u8* const*;

  X64::GeneratedFunction<void()> enter_code;
  // For a return that was not predicted, with the block's cycles still in RSCRATCH2.
  const u8* dispatcher_mispredicted_blr = nullptr;
  // Takes the flags that the subtraction from the downcount left.
  const u8* dispatcher = nullptr;
  const u8* dispatcher_no_timing_check = nullptr;
  // Does not ask whether the CPU still runs either.
  const u8* dispatcher_no_check = nullptr;
  const u8* dispatcher_exit = nullptr;
  const u8* do_timing = nullptr;

  // XMM0 to XMM0. They also change RSCRATCH_EXTRA.
  const u8* frsqrte = nullptr;
  const u8* fres = nullptr;
  // Gives the condition register in RSCRATCH. Also changes RSCRATCH_EXTRA.
  const u8* mfcr = nullptr;
  // Gives the single that a store makes of the double in XMM0, in RSCRATCH.
  const u8* cdts = nullptr;
  // Where XMM1 lies halfway between two singles, these move it one step towards the exact result,
  // which is XMM0 - XMM2 away. They also change XMM2, and the paired one XMM3.
  const u8* round_tie_fix = nullptr;
  const u8* paired_round_tie_fix = nullptr;

  // See GenQuantizedLoad. They also change RSCRATCH_EXTRA.
  QuantizedTable paired_loads = nullptr;
  QuantizedTable single_loads = nullptr;
  QuantizedTable paired_stores = nullptr;
  QuantizedTable single_stores = nullptr;
};

class CommonAsmRoutines : public CommonAsmRoutinesBase, public EmuCodeBlock
{
public:
  // The bits that rounding a double to a single drops, and their value at a tie.
  static constexpr u32 DROPPED_BITS = 0x1FFF'FFFF;
  static constexpr u32 TIE_BITS = 0x1000'0000;

  using EmuCodeBlock::EmuCodeBlock;

protected:
  void GenerateCommonRoutines();

private:
  const u8* GenRoutine(void (CommonAsmRoutines::*generate)(), std::string_view name = {});
  void GenFrsqrte();
  void GenFrsqrteOfSpecialValue();
  void GenFres();
  void GenMfcr();
  void GenConvertDoubleToSingle();
  void GenRoundTieFix();
  void GenPairedRoundTieFix();
  QuantizedTable GenQuantizedTable(bool store, bool single);

  void RaiseFloatException(u32 bit);
  void ReturnDouble(X64Register bits);
};
