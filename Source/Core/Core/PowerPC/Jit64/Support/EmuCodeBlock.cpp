/*
 * Emits the short sequences that the JIT's generators have in common. Code goes through one
 * emitter whose position switches between near and far code, so a rare case can lie out of line
 * while the common path runs straight on. Calls to the host are wrapped so that the live registers
 * are kept and the downcount stays in step. The vector helpers choose between SSE and AVX forms,
 * and the floating-point ones work on the bits of the values.
 */
#include "Core/PowerPC/Jit64/Support/EmuCodeBlock.h"

#include <bit>

#include "Common/Math/FloatUtil.h"
#include "Common/X64/HostCpuInfo.h"
#include "Common/X64/JitSymbolMap.h"
#include "Core/HW/CPU.h"
#include "Core/PowerPC/JitCommon/JitBase.h"
#include "Core/System.h"

using namespace X64;

namespace
{
void CopyPosition(X64Emitter& to, X64Emitter& from)
{
  to.SetCodePtr(from.GetWritableCodePtr(), from.GetCodeEnd(), from.HasWriteFailed());
}
}  // namespace

// Only one near position is kept, so far code cannot be entered again before it is left.
void EmuCodeBlock::EnterFarCode()
{
  CopyPosition(m_near_position, *this);
  CopyPosition(*this, m_far_code);
}

void EmuCodeBlock::LeaveFarCode()
{
  CopyPosition(m_far_code, *this);
  CopyPosition(*this, m_near_position);
}

JumpFixup EmuCodeBlock::ReturnFromFarCode()
{
  // Emitted while still in far code, so the jump itself lies there.
  const JumpFixup back = J(Jump::Near);
  LeaveFarCode();
  return back;
}

void EmuCodeBlock::EmitCall(HostFunction function, std::initializer_list<X64Operand> arguments,
                            RegisterMask live, size_t alignment)
{
  ++m_calls_emitted;
  if (m_downcount_in_host)
    MOV(32, Guest::DOWNCOUNT, RDOWNCOUNT);
  PushRegistersAndAlignStack(live, alignment);
  CallWithArguments(function, arguments);
  PopRegistersAndAlignStack(live, alignment);
  // Comes after the pops, so the host's count wins even if RDOWNCOUNT was among the registers
  // restored.
  if (m_downcount_in_host)
    MOV(32, RDOWNCOUNT, Guest::DOWNCOUNT);
}

void EmuCodeBlock::StoreCompilerPC()
{
  MOV(32, Guest::PC, Imm32(m_jit.js.compilerPC));
}

void EmuCodeBlock::CompareCPUState()
{
  MOV(64, RSCRATCH, ImmPtr(m_jit.m_system.GetCPU().GetStatePtr()));
  CMP(32, Mem(RSCRATCH), Imm32(u32(CPU::State::Running)));
}

void EmuCodeBlock::NameForProfilers(const u8* start, std::string_view name) const
{
  if (JitSymbolMap::IsEnabled())
    JitSymbolMap::Register(start, u32(GetCodePtr() - start), name);
}

void EmuCodeBlock::Copy32(X64Register dest, const X64Operand& src)
{
  if (!src.IsSimpleReg(dest))
    MOV(32, dest, src);
}

void EmuCodeBlock::CopyVector(X64Register dest, const X64Operand& src)
{
  if (!src.IsSimpleReg(dest))
    MOVAPS(dest, src);
}

void EmuCodeBlock::CopyLowHalf(X64Register dest, const X64Operand& src)
{
  // MOVSD from memory would clear the high half.
  if (src.IsMemory())
    MOVLPD(dest, src);
  else if (!src.IsSimpleReg(dest))
    MOVSD(dest, src);
}

void EmuCodeBlock::EmitVectorOp(const VectorOp& op, X64Register dest, X64Operand a, X64Operand b,
                                X64Register scratch)
{
  // Puts a register first where the order is free: AVX takes memory only as the second source, and
  // SSE needs no copy if dest holds the first.
  if (op.commutative && !a.IsSimpleReg(dest) && (b.IsSimpleReg(dest) || a.IsMemory()))
    std::swap(a, b);

  if (cpu_info.bAVX && a.IsSimpleReg() && !a.IsSimpleReg(dest))
  {
    (this->*op.avx)(dest, a.GetSimpleReg(), b);
    return;
  }
  // For dest = a - dest, copying a into dest first would destroy b, so the work is done in
  // scratch.
  const X64Register work = b.IsSimpleReg(dest) && !a.IsSimpleReg(dest) ? scratch : dest;
  CopyVector(work, a);
  (this->*op.sse)(work, b);
  CopyVector(dest, work);
}

void EmuCodeBlock::EmitShuffle(X64Register dest, const X64Operand& a, const X64Operand& b,
                               u8 selector)
{
  if (cpu_info.bAVX && a.IsSimpleReg())
  {
    VSHUFPD(dest, a.GetSimpleReg(), b, selector);
    return;
  }
  const X64Register work = b.IsSimpleReg(dest) && !a.IsSimpleReg(dest) ? XMM0 : dest;
  CopyVector(work, a);
  SHUFPD(work, b, selector);
  CopyVector(dest, work);
}

void EmuCodeBlock::EmitSingleToDouble(X64Register dest, X64Register src)
{
  static constexpr Vector CLEAR_QUIET_BIT = {~DOUBLE_QUIET_BIT, ~u64{0}};
  constexpr u32 FLOAT_QUIET_BIT = 0x0040'0000;

  MOVD_xmm(dest, Reg(src));
  // The conversion sets the quiet bit of a signalling NaN but leaves these flags alone, so parity
  // still tells of a NaN afterwards. The single 0x7F800001 becomes 0x7FF8000020000000, and the far
  // code clears the bit again to give 0x7FF0000020000000.
  UCOMISS(dest, dest);
  CVTSS2SD(dest, dest);
  const JumpFixup is_nan = J_CC(CC_P, Jump::Near);

  EnterFarCode();
  SetJumpTarget(is_nan);
  TEST(32, src, Imm32(FLOAT_QUIET_BIT));
  const JumpFixup was_quiet = J_CC(CC_NZ, Jump::Near);
  ANDPD(dest, Constant(CLEAR_QUIET_BIT));
  SetJumpTarget(ReturnFromFarCode());
  SetJumpTarget(was_quiet);

  MOVDDUP(dest, dest);
}

// The multiplier of a single-precision multiplication has only 25 significant bits.
void EmuCodeBlock::RoundMantissaTo25Bits(X64Register dest, const X64Operand& src,
                                         X64Register temporary)
{
  static constexpr Vector ROUND_BIT = {0x800'0000, 0x800'0000};
  static constexpr Vector KEPT_BITS = {~(ROUND_BIT.low - 1), ~(ROUND_BIT.high - 1)};
  constexpr VectorOp AND_OP = {&X64Emitter::PAND, &X64Emitter::VPAND};

  if (!m_jit.jo.accurate_single_precision)
  {
    CopyVector(dest, src);
    return;
  }
  // Rounds at bit 27 by adding that bit to itself: low bits 0x0C00'0000 are cut to 0x0800'0000,
  // and adding 0x0800'0000 carries into bit 28. With bit 27 clear, nothing is added.
  EmitVectorOp(AND_OP, temporary, src, Constant(ROUND_BIT));
  EmitVectorOp(AND_OP, dest, src, Constant(KEPT_BITS));
  PADDQ(dest, temporary);
}

void EmuCodeBlock::EmitSetFPRF(X64Register xmm, bool single)
{
  const int bits = single ? 32 : 64;
  const u8 exponent_bits =
      u8(single ? std::popcount(FLOAT_EXPONENT) : std::popcount(DOUBLE_EXPONENT));
  const X64Operand exponent_mask = Imm32((1u << exponent_bits) - 1);
  const auto classify = [this](u32 positive, u32 negative) {
    // RSCRATCH2 holds the sign as 0 or 1, so this yields one of the two classes without a branch.
    IMUL(32, RSCRATCH2, Imm32(negative - positive));
    LEA(32, RSCRATCH, Mem(RSCRATCH2, s32(positive)));
  };

  MOVQ_xmm(Reg(RSCRATCH), xmm);
  MOV(bits, RSCRATCH2, RSCRATCH);
  SHR(bits, RSCRATCH2, Imm8(u8(bits - 1)));
  // Shifts the sign out, so both zeros give 0. For 1.0f the ADD makes 0x7F00'0000, the ROL 0x7F
  // and the XOR 0x80: its exponent bits are not all clear, so it is normal. Infinity ends as 0,
  // and a NaN keeps only fraction bits.
  ADD(bits, RSCRATCH, RSCRATCH);
  const JumpFixup zero = J_CC(CC_Z);
  // With the sign gone, this puts the exponent below the fraction.
  ROL(bits, RSCRATCH, Imm8(exponent_bits));
  TEST(32, RSCRATCH, exponent_mask);
  const JumpFixup denormal = J_CC(CC_Z);
  XOR(bits, RSCRATCH, exponent_mask);
  const JumpFixup infinite = J_CC(CC_Z);
  TEST(32, RSCRATCH, exponent_mask);
  const JumpFixup normal = J_CC(CC_NZ);

  MOV(32, RSCRATCH, Imm32(FPRF::QUIET_NAN));
  const JumpFixup nan_done = J();
  SetJumpTarget(zero);
  classify(FPRF::POSITIVE_ZERO, FPRF::NEGATIVE_ZERO);
  const JumpFixup zero_done = J();
  SetJumpTarget(denormal);
  classify(FPRF::POSITIVE_DENORMAL, FPRF::NEGATIVE_DENORMAL);
  const JumpFixup denormal_done = J();
  SetJumpTarget(infinite);
  classify(FPRF::POSITIVE_INFINITY, FPRF::NEGATIVE_INFINITY);
  const JumpFixup infinite_done = J();
  SetJumpTarget(normal);
  classify(FPRF::POSITIVE_NORMAL, FPRF::NEGATIVE_NORMAL);
  for (const JumpFixup& done : {nan_done, zero_done, denormal_done, infinite_done})
    SetJumpTarget(done);

  SHL(32, RSCRATCH, Imm8(FPSCR_FPRF_SHIFT));
  AND(32, Guest::FPSCR, Imm32(~FPSCR_FPRF));
  OR(32, Guest::FPSCR, RSCRATCH);
}
