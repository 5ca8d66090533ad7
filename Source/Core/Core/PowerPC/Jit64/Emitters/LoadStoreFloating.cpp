// Floating-point loads and stores, plain and quantized.

#include "Core/PowerPC/Jit64/Jit.h"

using namespace X64;

namespace
{
// The scale and the type, in either half of a GQR.
constexpr u32 GQR_HALF_FIELDS = 0x3F07;
// The load fields fill the upper half of a GQR, which starts two bytes in on a little-endian host.
constexpr s32 GQR_LOAD_HALF = sizeof(u16);

constexpr bool MovesDouble(OpId id)
{
  using enum OpId;
  return id == lfd || id == lfdu || id == lfdx || id == lfdux || id == stfd || id == stfdu ||
         id == stfdx || id == stfdux;
}

// The indexed and displacement forms keep these two fields in different instruction bits, so the
// form must be known before either is read.
struct QuantizedForm
{
  QuantizedForm(PowerPC::Instruction inst, bool indexed)
      : single(indexed ? inst.WIndexed() : inst.W()), gqr(indexed ? inst.IIndexed() : inst.I())
  {
  }

  bool single;
  u32 gqr;
};
}  // namespace

// The loaded bits pass through RSCRATCH. A double replaces only the low half of the register,
// while a single is written to the whole of it.
void Jit64::lfXXX(Instruction inst)
{
  if (FallsBack(inst, &JitSettings::load_store_floating_off))
    return;
  const bool is_double = MovesDouble(js.currentOp->Id());
  const auto [address, Rd] = Realized(RequestAddress(inst, inst.SIMM()),
                                      BindLoadTarget(fpr, inst.FD(), is_double ? Low : Whole));

  MemoryAccess access = ComputeAccess(address, is_double ? 64 : 32);
  access.value = RSCRATCH;
  SafeLoadToReg(access);
  is_double ? MOVQ_xmm(Rd, Reg(RSCRATCH)) : EmitSingleToDouble(Rd, RSCRATCH);
  UpdateBase(address, access.address);
}

void Jit64::stfXXX(Instruction inst)
{
  if (!FallsBack(inst, &JitSettings::load_store_floating_off))
    StoreFloat(inst);
}

void Jit64::stfiwx(Instruction inst)
{
  if (!FallsBack(inst, &JitSettings::load_store_floating_off))
    StoreFloat(inst);
}

// The value goes to RSCRATCH first and EmitStore computes the address afterwards, so the
// conversion need not preserve RSCRATCH2.
void Jit64::StoreFloat(Instruction inst)
{
  const AnalyzedOp& op = *js.currentOp;
  const bool is_double = MovesDouble(op.Id());
  const auto [address, Rs] =
      Realized(RequestAddress(inst, inst.SIMM()), fpr.UseAnywhere(inst.FS(), Read, Low));

  if (is_double || op.Id() == OpId::stfiwx)
  {
    // For stfiwx all 64 bits are moved unconverted, but only the lower 32 are stored, since
    // is_double is false.
    Rs.IsSimpleReg() ? MOVQ_xmm(Reg(RSCRATCH), Rs.GetSimpleReg()) : MOV(64, RSCRATCH, Rs);
  }
  else if (op.fprs_store_safe_before[inst.FS()] && op.fprs_single[inst.FS()])
  {
    // From memory only the eight bytes requested as Low may be read, so MOVAPS, which reads
    // sixteen, serves registers alone.
    Rs.IsSimpleReg() ? MOVAPS(XMM0, Rs) : MOVSD(XMM0, Rs);
    CVTSD2SS(XMM0, XMM0);
    MOVD_xmm(Reg(RSCRATCH), XMM0);
  }
  else
  {
    Rs.IsSimpleReg() ? MOVAPS(XMM0, Rs) : MOVSD(XMM0, Rs);
    // Takes the double in XMM0 and leaves the bits of the single in RSCRATCH, where EmitStore is
    // told to find them.
    CALL(m_asm_routines.cdts);
  }
  EmitStore(address, RSCRATCH, is_double ? 64 : 32);
}

// The caller has put the address in RSCRATCH_EXTRA and, for a store, the values in XMM0. The
// routine gets the scale and type in RSCRATCH2.
void Jit64::CallQuantizedRoutine(CommonAsmRoutinesBase::QuantizedTable table,
                                 const X64Operand& gqr_half)
{
  StoreCompilerPC();
  if (gqr_half.IsImm())
  {
    // The half in question is in the low bits, hence StoreType. A GQR of 0x05040607 gives 0x0607
    // in RSCRATCH2 and entry 7.
    const PowerPC::GQR half{u32(gqr_half.ImmValue())};
    MOV(32, RSCRATCH2, Imm32(half.hex & GQR_HALF_FIELDS));
    CALL(table[u32(half.StoreType())]);
  }
  else
  {
    // The table's alignment lets the entry's address be formed in its low byte.
    MOVZX(32, 16, RSCRATCH2, gqr_half);
    AND(32, RSCRATCH2, Imm32(GQR_HALF_FIELDS));
    LEA(64, RSCRATCH, MemRip(table));
    // Works only while the low byte of the table's address is 0: type 5 makes it 0x05, and the
    // shift 0x28, the offset of the sixth 8-byte pointer.
    OR(8, RSCRATCH, RSCRATCH2);
    SHL(8, RSCRATCH, Imm8(3));
    CALLptr(Mem(RSCRATCH));
  }
  // Comes before the callers write the target or the base register, so a fault changes neither.
  EmitMemoryExceptionCheck();
}

void Jit64::psq_lXX(Instruction inst)
{
  if (FallsBack(inst, &JitSettings::load_store_paired_off))
    return;
  // The routines take data translation for granted.
  if (!m_ppc_state.msr.DR())
  {
    FallBackToInterpreter(inst);
    return;
  }

  const QuantizedForm form(inst, CurrentOpHas(FL_READS_B));
  // Claimed before the operands are realized, so that none of them is placed in this register.
  const RCHostReg location = gpr.TakeScratch(RSCRATCH_EXTRA);
  const auto [address, Rd] =
      Realized(RequestAddress(inst, inst.SIMM12()), BindLoadTarget(fpr, inst.FD()));
  MOVSum(32, location, address.base, address.index);

  if (js.constantQuantizerMask[form.gqr])
  {
    const PowerPC::GQR gqr{js.constantQuantizers[form.gqr]};
    GenQuantizedLoad(form.single, gqr.LoadType(), gqr.LoadScale());
  }
  else
  {
    CallQuantizedRoutine(form.single ? m_asm_routines.single_loads : m_asm_routines.paired_loads,
                         Guest::SPR(SPR_GQR0 + form.gqr).Displaced(GQR_LOAD_HALF));
  }
  // Both halves are written, so XMM0 must hold two singles here even in the form that loads one
  // value.
  CVTPS2PD(Rd, XMM0);
  UpdateBase(address);
}

void Jit64::psq_stXX(Instruction inst)
{
  if (FallsBack(inst, &JitSettings::load_store_paired_off))
    return;
  if (!m_ppc_state.msr.DR())
  {
    FallBackToInterpreter(inst);
    return;
  }

  const QuantizedForm form(inst, CurrentOpHas(FL_READS_B));
  const RCHostReg location = gpr.TakeScratch(RSCRATCH_EXTRA);
  const auto [address, Rs] =
      Realized(RequestAddress(inst, inst.SIMM12()), fpr.UseAnywhere(inst.FS(), Read));
  MOVSum(32, location, address.base, address.index);
  CVTPD2PS(XMM0, Rs);

  const bool known = js.constantQuantizerMask[form.gqr];
  const PowerPC::GQR gqr{js.constantQuantizers[form.gqr]};
  // A known type other than Float still calls a routine, but its table entry is picked at compile
  // time.
  if (known && gqr.StoreType() == PowerPC::QuantizeType::Float)
  {
    GenQuantizedStore(form.single, PowerPC::QuantizeType::Float, 0);
  }
  else
  {
    CallQuantizedRoutine(form.single ? m_asm_routines.single_stores : m_asm_routines.paired_stores,
                         known ? Imm32(gqr.hex) : Guest::SPR(SPR_GQR0 + form.gqr));
  }
  UpdateBase(address);
}
