// Logical operations, rotations and shifts.

#include <algorithm>
#include <array>
#include <bit>
#include <utility>

#include "Common/X64/HostCpuInfo.h"
#include "Core/PowerPC/Jit64/Jit.h"

using namespace X64;

namespace
{
constexpr u32 ALL_ONES = 0xFFFF'FFFF;
// Shift counts have six bits. From this one on, every bit of the register is shifted out, and an
// algebraic shift leaves only copies of the sign.
constexpr u32 SHIFT_OUT_OF_RANGE = 32;

// The bits that a load which zero-extends can leave set in its target.
constexpr std::array ZERO_EXTENDING_LOADS = {
    std::pair{OpId::lbz, 0xFFu},     std::pair{OpId::lbzu, 0xFFu},
    std::pair{OpId::lbzx, 0xFFu},    std::pair{OpId::lbzux, 0xFFu},
    std::pair{OpId::lhz, 0xFFFFu},   std::pair{OpId::lhzu, 0xFFFFu},
    std::pair{OpId::lhzx, 0xFFFFu},  std::pair{OpId::lhzux, 0xFFFFu},
    std::pair{OpId::lhbrx, 0xFFFFu},
};

// The width of a mask that MOVZX can apply, or 0.
constexpr int ExtensionWidth(u32 mask)
{
  return mask == 0xFF ? 8 : mask == 0xFFFF ? 16 : 0;
}
}  // namespace

void Jit64::EmitLogical(Instruction inst)
{
  using enum OpId;
  const OpId id = js.currentOp->Id();
  const bool invert_b = id == andcx || id == orcx;
  const bool invert_result = id == nandx || id == norx || id == eqvx;
  const bool is_xor = id == xorx || id == eqvx;
  const bool is_and = id == andx || id == andcx || id == nandx;
  const IntegerOp op = is_xor ? &X64Emitter::XOR : is_and ? &X64Emitter::AND : &X64Emitter::OR;
  const bool is_copy = inst.RS() == inst.RB() && !invert_b && !is_xor;
  if (is_copy && !invert_result && inst.RA() == inst.RS())
    return;

  const auto [Ra, Rs, Rb] =
      Realized(gpr.BindHost(inst.RA(), Write), gpr.UseAnywhere(inst.RS(), Read),
               gpr.UseAnywhere(inst.RB(), Read));
  if (is_copy)
  {
    Copy32(Ra, Rs);
  }
  else if (!invert_b || Rb.IsImm())
  {
    EmitCommutative(op, Ra, Rs, invert_b ? Imm32(~Rb.Imm32()) : Rb.Location());
  }
  else if (is_and && cpu_info.bBMI1 && Rb.IsSimpleReg() && !Rs.IsImm())
  {
    ANDN(32, Ra, Rb.GetSimpleReg(), Rs);
  }
  else
  {
    const X64Register inverted = inst.RA() == inst.RS() ? RSCRATCH : Ra.GetSimpleReg();
    Copy32(inverted, Rb);
    NOT(32, inverted);
    EmitCommutative(op, Ra, Rs, inverted);
  }
  if (invert_result)
    NOT(32, Ra);
}

void Jit64::logicalx(Instruction inst)
{
  if (FallsBack(inst, &JitSettings::integer_off))
    return;
  EmitLogical(inst);
  if (inst.Rc())
    StoreResultCR0(inst.RA());
}

void Jit64::extsx(Instruction inst)
{
  if (FallsBack(inst, &JitSettings::integer_off))
    return;
  {
    const auto [Ra, Rs] =
        Realized(gpr.BindHost(inst.RA(), Write), gpr.UseRegisterOrMemory(inst.RS(), Read));
    MOVSX(32, js.currentOp->Id() == OpId::extsbx ? 8 : 16, Ra, Rs);
  }
  if (inst.Rc())
    StoreResultCR0(inst.RA());
}

void Jit64::cntlzwx(Instruction inst)
{
  if (FallsBack(inst, &JitSettings::integer_off))
    return;
  {
    const auto [Ra, Rs] =
        Realized(gpr.BindHost(inst.RA(), Write), gpr.UseRegisterOrMemory(inst.RS(), Read));
    if (cpu_info.bLZCNT)
    {
      LZCNT(32, Ra, Rs);
    }
    else
    {
      // The count is the highest bit's index with its five bits inverted, and 32 is 63 inverted.
      MOV(32, RSCRATCH, Imm32(63));
      BSR(32, Ra, Rs);
      CMOVcc(32, Ra, RSCRATCH, CC_Z);
      XOR(32, Ra, Imm8(31));
    }
  }
  if (inst.Rc())
    StoreResultCR0(inst.RA(), false);
}

void Jit64::EmitRotateLeft(X64Register dest, const X64Operand& src, u32 amount)
{
  if (cpu_info.bBMI2 && amount != 0 && !src.IsImm() && !src.IsSimpleReg(dest))
  {
    RORX(32, dest, src, u8(32 - amount));
    return;
  }
  Copy32(dest, src);
  if (amount != 0)
    ROL(32, dest, Imm8(u8(amount)));
}

// Whether it leaves the host's flags as a compare of the result with zero would: OF and CF clear.
bool Jit64::EmitAndMask(X64Register reg, u32 mask)
{
  if (mask == 0)
    XOR(32, reg, reg);
  else if (ExtensionWidth(mask) != 0)
    MOVZX(32, ExtensionWidth(mask), reg, reg);
  else if (mask != ALL_ONES)
    AND(32, reg, Imm32(mask));
  return mask == 0 || (ExtensionWidth(mask) == 0 && mask != ALL_ONES);
}

// Most uses of a rotation under a mask are plain shifts and field extractions.
void Jit64::EmitRotateAndMask(X64Register dest, const X64Operand& src, u32 amount, u32 mask)
{
  const u32 right_shift = 32 - amount;
  const int source_width = ExtensionWidth(std::rotr(mask, int(amount)));

  if (amount != 0 && mask == ALL_ONES << amount)
  {
    if (amount <= 3 && src.IsSimpleReg() && !src.IsSimpleReg(dest))
    {
      LEA(32, dest, MemScaled(src.GetSimpleReg(), 1 << amount));
      return;
    }
    Copy32(dest, src);
    SHL(32, dest, Imm8(u8(amount)));
  }
  else if (amount != 0 && mask == ALL_ONES >> right_shift)
  {
    Copy32(dest, src);
    SHR(32, dest, Imm8(u8(right_shift)));
  }
  else if (source_width != 0)
  {
    MOVZX(32, source_width, dest, src);
    EmitRotateLeft(dest, dest, amount);
  }
  else if (std::has_single_bit(mask + 1) && u32(std::popcount(mask)) < amount && cpu_info.bBMI1 &&
           cpu_info.vendor == HostCpuVendor::AMD)
  {
    // Elsewhere BEXTR is no faster than the two steps.
    MOV(32, RSCRATCH2, Imm32(std::popcount(mask) << 8 | right_shift));
    BEXTR(32, dest, src, RSCRATCH2);
  }
  else
  {
    EmitRotateLeft(dest, src, amount);
    EmitAndMask(dest, mask);
  }
}

// A byte or halfword of a register that is not cached comes straight from its place in the state.
bool Jit64::TryNarrowLoad(Instruction inst)
{
  const u32 width = ExtensionWidth(inst.RotationMask());
  if (width == 0 || inst.SH() % width != 0 || gpr.IsBound(inst.RS()) ||
      gpr.IsKnownConstant(inst.RS()))
    return false;

  const auto [Ra] = Realized(gpr.BindHost(inst.RA(), Write));
  MOVZX(32, int(width), Ra, Guest::GPR(inst.RS()).Displaced((32 - inst.SH()) % 32 / 8));
  return true;
}

// The bits that can be set in a register which a zero-extending load wrote on every way here, a
// few instructions back, or all of them. Joins and the debugger's edits are other ways in.
u32 Jit64::BitsLeftByLoad(u32 reg) const
{
  constexpr int LOOKBACK = 16;
  if (IsDebuggingEnabled())
    return ALL_ONES;
  for (int i = CurrentIndex(); i > 0 && i > CurrentIndex() - LOOKBACK; --i)
  {
    if (!m_is_join_target.empty() && m_is_join_target[i])
      return ALL_ONES;
    const AnalyzedOp& op = m_code_buffer[i - 1];
    if (!op.gprs_written[reg])
      continue;
    const auto load =
        std::ranges::find(ZERO_EXTENDING_LOADS, op.Id(), &std::pair<OpId, u32>::first);
    // An update form that names its target as its base is left to the interpreter, which leaves
    // the address there.
    const bool loaded = load != ZERO_EXTENDING_LOADS.end() && op.inst.RD() == reg &&
                        !(op.info->Has(FL_WRITES_A) && op.inst.RA() == reg);
    return loaded ? load->second : ALL_ONES;
  }
  return ALL_ONES;
}

// A mask that clears only bits which a load left clear changes nothing: a byte loaded and then
// cut to its low byte is only copied, if that.
bool Jit64::TryKeepLoadedValue(Instruction inst)
{
  if (inst.SH() != 0 || inst.RotationMask() == ALL_ONES ||
      (BitsLeftByLoad(inst.RS()) & ~inst.RotationMask()) != 0)
  {
    return false;
  }
  if (inst.RA() != inst.RS())
  {
    const auto [Ra, Rs] =
        Realized(gpr.BindHost(inst.RA(), Write), gpr.UseAnywhere(inst.RS(), Read));
    Copy32(Ra, Rs);
  }
  return true;
}

void Jit64::rlwinmx(Instruction inst)
{
  if (FallsBack(inst, &JitSettings::integer_off))
    return;
  if (!TryKeepLoadedValue(inst) && !TryNarrowLoad(inst))
  {
    const auto [Ra, Rs] =
        Realized(gpr.BindHost(inst.RA(), Write), gpr.UseRegisterOrMemory(inst.RS(), Read));
    EmitRotateAndMask(Ra, Rs, inst.SH(), inst.RotationMask());
  }
  if (inst.Rc())
    StoreResultCR0(inst.RA(), s32(inst.RotationMask()) < 0);
}

void Jit64::rlwimix(Instruction inst)
{
  if (FallsBack(inst, &JitSettings::integer_off))
    return;
  const u32 a = inst.RA(), s = inst.RS();
  const u32 mask = inst.RotationMask();

  if (gpr.IsKnownConstant(s))
  {
    const u32 inserted = std::rotl(gpr.Imm32(s), int(inst.SH())) & mask;
    const auto [Ra] = Realized(gpr.BindHost(a, ReadWrite));
    EmitAndMask(Ra, ~mask);
    if (inserted != 0)
      OR(32, Ra, Imm32(inserted));
  }
  else if (mask == ALL_ONES || gpr.IsKnownConstant(a))
  {
    const u32 kept = mask == ALL_ONES ? 0 : gpr.Imm32(a) & ~mask;
    const auto [Ra, Rs] = Realized(gpr.BindHost(a, Write), gpr.UseAnywhere(s, Read));
    EmitRotateAndMask(Ra, Rs, inst.SH(), mask);
    if (kept != 0)
      OR(32, Ra, Imm32(kept));
  }
  else if (a != s || inst.SH() != 0)
  {
    const auto [Ra, Rs] = Realized(gpr.BindHost(a, ReadWrite), gpr.UseAnywhere(s, Read));
    if (const int width = ExtensionWidth(mask))
    {
      EmitRotateLeft(RSCRATCH, Rs, inst.SH());
      MOV(width, Ra, RSCRATCH);
    }
    else
    {
      EmitRotateAndMask(RSCRATCH, Rs, inst.SH(), mask);
      EmitAndMask(Ra, ~mask);
      OR(32, Ra, RSCRATCH);
    }
  }
  if (inst.Rc())
    StoreResultCR0(a);
}

void Jit64::rlwnmx(Instruction inst)
{
  if (FallsBack(inst, &JitSettings::integer_off))
    return;
  if (gpr.IsKnownConstant(inst.RB()))
  {
    const u32 amount = gpr.Imm32(inst.RB()) % 32;
    const auto [Ra, Rs] =
        Realized(gpr.BindHost(inst.RA(), Write), gpr.UseRegisterOrMemory(inst.RS(), Read));
    EmitRotateAndMask(Ra, Rs, amount, inst.RotationMask());
  }
  else
  {
    const RCHostReg count = gpr.TakeScratch(RCX);
    const auto [Ra, Rs, Rb] =
        Realized(gpr.BindHost(inst.RA(), Write), gpr.UseAnywhere(inst.RS(), Read),
                 gpr.UseAnywhere(inst.RB(), Read));
    MOV(32, count, Rb);
    Copy32(Ra, Rs);
    ROL(32, Ra, count);
    EmitAndMask(Ra, inst.RotationMask());
  }
  if (inst.Rc())
    StoreResultCR0(inst.RA(), s32(inst.RotationMask()) < 0);
}

// A 64-bit shift takes the same six bits of the count as the guest. The algebraic one works in the
// upper half, where the lower half catches the bits that fall out.
void Jit64::EmitShiftByRegister(Instruction inst)
{
  const OpId id = js.currentOp->Id();
  const RCHostReg count = cpu_info.bBMI2 ? RCHostReg() : gpr.TakeScratch(RCX);
  const auto [Ra, Rs, Rb] =
      Realized(gpr.BindHost(inst.RA(), Write), gpr.UseAnywhere(inst.RS(), Read),
               gpr.BindHost(inst.RB(), Read));
  MOV(32, RSCRATCH, Rs);
  if (id == OpId::srawx)
    SHL(64, RSCRATCH, Imm8(32));

  if (!cpu_info.bBMI2)
    MOV(32, count, Rb);
  if (id == OpId::slwx)
    cpu_info.bBMI2 ? SHLX(64, RSCRATCH, RSCRATCH, Rb) : SHL(64, RSCRATCH, count);
  else if (id == OpId::srwx)
    cpu_info.bBMI2 ? SHRX(64, RSCRATCH, RSCRATCH, Rb) : SHR(64, RSCRATCH, count);
  else
    cpu_info.bBMI2 ? SARX(64, RSCRATCH, RSCRATCH, Rb) : SAR(64, RSCRATCH, count);

  if (id != OpId::srawx)
  {
    MOV(32, Ra, RSCRATCH);
    return;
  }
  MOV(64, Ra, RSCRATCH);
  SHR(64, Ra, Imm8(32));
  if (js.currentOp->wants_ca)
    TEST(32, Ra, RSCRATCH);
  SetCarryFromCondition(CC_NZ);
}

void Jit64::slwx(Instruction inst)
{
  if (!FallsBack(inst, &JitSettings::integer_off))
    EmitShift(inst, true);
}

void Jit64::srwx(Instruction inst)
{
  if (!FallsBack(inst, &JitSettings::integer_off))
    EmitShift(inst, false);
}

void Jit64::EmitShift(Instruction inst, bool left)
{
  if (!gpr.IsKnownConstant(inst.RB()))
  {
    EmitShiftByRegister(inst);
  }
  else
  {
    const u32 amount = gpr.Imm32(inst.RB()) % 64;
    const u32 mask = u32(left ? u64{ALL_ONES} << amount : u64{ALL_ONES} >> amount);
    const auto [Ra, Rs] =
        Realized(gpr.BindHost(inst.RA(), Write), gpr.UseRegisterOrMemory(inst.RS(), Read));
    EmitRotateAndMask(Ra, Rs, (left ? amount : -amount) % 32, mask);
  }
  if (inst.Rc())
    StoreResultCR0(inst.RA());
}

// The carry is set when the result is negative and a one fell out.
void Jit64::EmitShiftRightAlgebraic(Instruction inst, u32 amount)
{
  const auto [Ra, Rs] = Realized(gpr.BindHost(inst.RA(), Write), gpr.UseAnywhere(inst.RS(), Read));
  Copy32(Ra, Rs);
  if (amount == 0)
  {
    SetCarryConstant(false);
    return;
  }

  const bool needs_lost_bits = js.currentOp->wants_ca && amount < SHIFT_OUT_OF_RANGE;
  if (needs_lost_bits)
  {
    MOV(32, RSCRATCH, Ra);
    SHL(32, RSCRATCH, Imm8(u8(32 - amount)));
  }
  SAR(32, Ra, Imm8(u8(std::min(amount, 31u))));
  if (needs_lost_bits)
    TEST(32, Ra, RSCRATCH);
  SetCarryFromCondition(CC_NZ);
}

void Jit64::srawx(Instruction inst)
{
  if (FallsBack(inst, &JitSettings::integer_off))
    return;
  if (gpr.IsKnownConstant(inst.RB()))
    EmitShiftRightAlgebraic(inst, gpr.Imm32(inst.RB()) % 64);
  else
    EmitShiftByRegister(inst);
  if (inst.Rc())
    StoreResultCR0(inst.RA());
}

void Jit64::srawix(Instruction inst)
{
  if (FallsBack(inst, &JitSettings::integer_off))
    return;
  EmitShiftRightAlgebraic(inst, inst.SH());
  if (inst.Rc())
    StoreResultCR0(inst.RA());
}
