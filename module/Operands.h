// The constant operands that Operations.inc may name, and the special registers that the state
// block holds. Shared by the module and by chunkgen.

#pragma once

#include "Core/PowerPC/Instruction.h"
#include "Core/PowerPC/Registers.h"
#include "Core/PowerPC/StaticRecomp/ModuleABI.h"
#include "Core/PowerPC/Tables/PPCTables.h"

// X(name, value), of an instruction `inst` whose entry in the instruction list is `info`.
#define FOR_EACH_CONSTANT_OPERAND(X)                                                               \
  X(simm, inst.SIMM())                                                                             \
  X(uimm, inst.UIMM())                                                                             \
  X(sh, inst.SH())                                                                                 \
  X(mask, inst.RotationMask())                                                                     \
  X(rd, inst.RD())                                                                                 \
  X(fd, inst.FD())                                                                                 \
  X(fa, inst.FA())                                                                                 \
  X(fb, inst.FB())                                                                                 \
  X(fc, inst.FC())                                                                                 \
  X(crfd, inst.CRFD())                                                                             \
  X(crfs, inst.CRFS())                                                                             \
  X(crbd, inst.CRBD())                                                                             \
  X(crbd_bit, 0x8000'0000u >> inst.CRBD())                                                         \
  X(field_mask, 0xFu << (28 - 4 * inst.CRFD()))                                                    \
  X(field_bits, u32(inst.IMM()) << (28 - 4 * inst.CRFD()))                                         \
  X(fm_mask, PowerPC::ExpandFieldMask(inst.FM()))                                                  \
  X(word, inst.hex)                                                                                \
  X(crba, inst.CRBA())                                                                             \
  X(crbb, inst.CRBB())                                                                             \
  X(cr_mask, PowerPC::ExpandFieldMask(inst.CRM()))                                                 \
  X(segment, inst.SR())                                                                            \
  X(spr_offset, SpecialRegisterOffset(inst.SPR()))                                                 \
  X(spr_mask, inst.SPR() == SPR_XER ? XER_WRITABLE_BITS : 0xFFFF'FFFF)                             \
  X(w, info.Has(FL_READS_B) ? inst.WIndexed() : inst.W())                                          \
  X(gqr_index, info.Has(FL_READS_B) ? inst.IIndexed() : inst.I())

// The top three bits are SO, OV and CA. Through spr_mask a move to XER keeps these and the string
// control bits and drops the rest, while other registers take the whole word.
constexpr u32 XER_WRITABLE_BITS = 0xE000'0000 | XER_STRING_CONTROL_MASK;

// 0 for a register that only the host has.
constexpr u32 SpecialRegisterOffset(u32 spr)
{
  // The eight GQRs are found by arithmetic, which needs their numbers to be consecutive and gqr to
  // be an array of words: SPR_GQR0 + 3 gives the offset of gqr plus 12.
  if (spr >= SPR_GQR0 && spr <= SPR_GQR7)
    return offsetof(CPUState, gqr) + (spr - SPR_GQR0) * sizeof(u32);

  // Since 0 stands for a register outside the block, no field named here may lie at the very start
  // of CPUState: IsHostRegisterMove would hand its moves to the host.
  switch (spr)
  {
  case SPR_XER:
    return offsetof(CPUState, xer);
  case SPR_LR:
    return offsetof(CPUState, lr);
  case SPR_CTR:
    return offsetof(CPUState, ctr);
  case SPR_SRR0:
    return offsetof(CPUState, srr0);
  case SPR_SRR1:
    return offsetof(CPUState, srr1);
  case SPR_EAR:
    return offsetof(CPUState, ear);
  case SPR_HID2:
    return offsetof(CPUState, hid2);
  case SPR_TL:
    // The time base is one 64-bit value with its lower word first, as a little-endian host stores
    // it, so TU lies four bytes further on.
    return offsetof(CPUState, time_base);
  case SPR_TU:
    return offsetof(CPUState, time_base) + sizeof(u32);
  default:
    return 0;
  }
}

// A move from or to a special register that is left to the host.
constexpr bool IsHostRegisterMove(OpId id, PowerPC::Instruction inst)
{
  const u32 spr = inst.SPR();
  // TL and TU have offsets, so that reads take them from the block, but a write to either still
  // goes to the host and needs its own test here.
  if (id == OpId::mtspr)
    return SpecialRegisterOffset(spr) == 0 || spr == SPR_TL || spr == SPR_TU;
  // Reads depend on the offset alone, so mftb of TL or TU is not a host move. Any other
  // instruction gives false, whatever its SPR field happens to hold.
  return (id == OpId::mfspr || id == OpId::mftb) && SpecialRegisterOffset(spr) == 0;
}

// Whether the instruction sets CR0 from its result: some always do, such as `andi.`, and others
// only with the Rc bit set, as `add.` does and `add` does not.
constexpr bool RecordsResult(const GekkoOPInfo& info, PowerPC::Instruction inst)
{
  return info.Has(FL_WRITES_CR0) || (info.Has(FL_RC_WRITES_CR0) && inst.Rc());
}

// Whether the instruction copies the FPSCR's top four bits to CR1. Unlike CR0 above, this depends
// on the Rc bit in every case.
constexpr bool RecordsFloatStatus(const GekkoOPInfo& info, PowerPC::Instruction inst)
{
  return info.Has(FL_RC_WRITES_CR1) && inst.Rc();
}

// Both flags are needed: integer instructions such as `or` write rA too, but as their result and
// not as an updated address.
constexpr bool UpdatesBase(const GekkoOPInfo& info)
{
  return info.Has(FL_LOAD_STORE) && info.Has(FL_WRITES_A);
}

// The displacement of a load or store that is not indexed.
constexpr s32 DisplacementOf(const GekkoOPInfo& info, PowerPC::Instruction inst)
{
  const bool quantized = info.type == OpType::LoadPS || info.type == OpType::StorePS;
  return quantized ? inst.SIMM12() : inst.SIMM();
}
