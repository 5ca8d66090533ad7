/*
 * Generates the routines that compiled code calls for floating-point estimates, store conversion,
 * rounding fixes, reading the condition register, and quantized loads and stores.
 * GenerateCommonRoutines emits them one after another and keeps their entry addresses. They work
 * in RAX, RCX, RDX and the low XMM registers without saving them. The estimates compute ordinary
 * inputs from tables of line segments and send the rest down separate paths, some of which call
 * host functions.
 */
#include "Core/PowerPC/Jit64/Support/CommonAsmRoutines.h"

#include <cstring>

#include <fmt/format.h>

#include "Common/Math/FloatUtil.h"
#include "Common/X64/HostCpuInfo.h"

using namespace X64;

namespace
{
constexpr u32 EXPONENT_MASK = DOUBLE_EXPONENT >> DOUBLE_FRACTION_BITS;
constexpr u32 EXPONENT_BIAS = 0x3FF;
constexpr u8 DOUBLE_QUIET_BIT_INDEX = 51;
// How many more fraction bits a double has than a single.
constexpr u8 EXTRA_FRACTION_BITS = 29;

constexpr u32 SEGMENT_MASK = 31;
constexpr s32 SEGMENT_BASE = offsetof(EstimateSegment, base);
constexpr s32 SEGMENT_DECREMENT = offsetof(EstimateSegment, decrement);
// Where the position within a segment begins in the input.
constexpr u8 SEGMENT_POSITION_SHIFT = 37;

constexpr size_t QUANTIZE_TYPE_COUNT = 8;
constexpr size_t QUANTIZED_TABLE_ALIGNMENT = 256;
}  // namespace

void CommonAsmRoutines::GenerateCommonRoutines()
{
  frsqrte = GenRoutine(&CommonAsmRoutines::GenFrsqrte, "JIT_Frsqrte");
  fres = GenRoutine(&CommonAsmRoutines::GenFres, "JIT_Fres");
  mfcr = GenRoutine(&CommonAsmRoutines::GenMfcr, "JIT_Mfcr");
  cdts = GenRoutine(&CommonAsmRoutines::GenConvertDoubleToSingle, "JIT_cdts");
  round_tie_fix = GenRoutine(&CommonAsmRoutines::GenRoundTieFix);
  paired_round_tie_fix = GenRoutine(&CommonAsmRoutines::GenPairedRoundTieFix);
  paired_loads = GenQuantizedTable(false, false);
  single_loads = GenQuantizedTable(false, true);
  paired_stores = GenQuantizedTable(true, false);
  single_stores = GenQuantizedTable(true, true);
}

const u8* CommonAsmRoutines::GenRoutine(void (CommonAsmRoutines::*generate)(),
                                        std::string_view name)
{
  const u8* const start = AlignCode4();
  (this->*generate)();
  if (!name.empty())
    NameForProfilers(start, name);
  return start;
}

// FX is set only when the bit goes from clear to set, so a guest that has cleared FX but left the
// bit does not see FX again. Pass a single bit: of two, one already set would keep the other from
// being raised. RAX and the XMM registers are left alone, which the callers rely on.
void CommonAsmRoutines::RaiseFloatException(u32 bit)
{
  TEST(32, Guest::FPSCR, Imm32(bit));
  const JumpFixup already_raised = J_CC(CC_NZ);
  OR(32, Guest::FPSCR, Imm32(FPSCR_FX | bit));
  SetJumpTarget(already_raised);
}

void CommonAsmRoutines::ReturnDouble(X64Register bits)
{
  MOVQ_xmm(XMM0, Reg(bits));
  RET();
}

void CommonAsmRoutines::GenFrsqrte()
{
  constexpr u8 SEGMENT_SHIFT = 48;
  constexpr u8 RESULT_SHIFT = 26;

  MOVQ_xmm(Reg(RAX), XMM0);
  MOV(64, RCX, RAX);
  SHR(64, RCX, Imm8(DOUBLE_FRACTION_BITS));
  // One unsigned comparison picks out the positive normal numbers. Exponent 0 wraps around to the
  // largest value, infinity and NaN give exactly the limit, and a sign bit lands above it.
  LEA(32, RDX, Mem(RCX, -1));
  CMP(32, RDX, Imm32(EXPONENT_MASK - 1));
  const JumpFixup not_positive_normal = J_CC(CC_AE, Jump::Near);

  // The exponent is halved and negated.
  SUB(32, RCX, Imm32(EXPONENT_BIAS - 2));
  // The shift is arithmetic because small inputs make this negative. For 2.0 the exponent 0x400
  // becomes 3, then 1, and the result's exponent is 0x3FE: a half, which the table's fraction of
  // about 1.41 brings near 0.707.
  SAR(32, RCX, Imm8(1));
  MOV(32, RDX, Imm32(EXPONENT_BIAS));
  SUB(32, RDX, RCX);
  SHL(64, RDX, Imm8(DOUBLE_FRACTION_BITS));
  MOVQ_xmm(XMM1, Reg(RDX));

  MOV(64, RCX, RAX);
  SHR(64, RCX, Imm8(SEGMENT_SHIFT));
  // The five bits are the lowest exponent bit and the top four fraction bits. The exponent bit
  // counts because halving the exponent drops it, and the fraction has to make up for that.
  AND(32, RCX, Imm8(SEGMENT_MASK));
  SHR(64, RAX, Imm8(SEGMENT_POSITION_SHIFT));
  AND(32, RAX, Imm32((1 << (SEGMENT_SHIFT - SEGMENT_POSITION_SHIFT)) - 1));
  LEA(64, RDX, Constant(RECIPROCAL_SQRT_ESTIMATE_TABLE));
  // The product is added here, while GenFres subtracts it. The 32-bit operations clear the upper
  // half of RAX, so nothing stray is shifted into the exponent.
  IMUL(32, RAX, MemIndexed(RDX, RCX, sizeof(EstimateSegment), SEGMENT_DECREMENT));
  ADD(32, RAX, MemIndexed(RDX, RCX, sizeof(EstimateSegment), SEGMENT_BASE));
  SHL(64, RAX, Imm8(RESULT_SHIFT));
  MOVQ_xmm(XMM0, Reg(RAX));
  POR(XMM0, XMM1);
  RET();

  SetJumpTarget(not_positive_normal);
  GenFrsqrteOfSpecialValue();
}

// The input's bits are in RAX.
void CommonAsmRoutines::GenFrsqrteOfSpecialValue()
{
  XORPD(XMM1, XMM1);
  UCOMISD(XMM0, XMM1);
  // NaN has to be tested first: an unordered comparison also sets the flags that the next two
  // jumps read. Negative zero compares equal to zero and so never counts as negative.
  const JumpFixup nan = J_CC(CC_P, Jump::Near);
  const JumpFixup zero = J_CC(CC_E, Jump::Near);
  const JumpFixup negative = J_CC(CC_B, Jump::Near);

  // Only positive denormals and infinity are left, and the estimate of 1/sqrt(inf) is +0.0.
  MOV(64, RDX, Imm64(DOUBLE_EXPONENT));
  CMP(64, RAX, RDX);
  const JumpFixup infinity = J_CC(CC_E);
  // XMM0 still holds the input, which is the argument.
  EmitCall(Thunk<&EstimateReciprocalSqrt>(), {}, ROUTINE_SAVE_SET, ROUTINE_ALIGNMENT);
  RET();
  SetJumpTarget(infinity);
  XORPD(XMM0, XMM0);
  RET();

  SetJumpTarget(nan);
  // A NaN keeps its sign and payload and only becomes quiet.
  BTS(64, RAX, Imm8(DOUBLE_QUIET_BIT_INDEX));
  ReturnDouble(RAX);

  SetJumpTarget(zero);
  RaiseFloatException(FPSCR_ZX);
  MOV(64, RDX, Imm64(DOUBLE_EXPONENT));
  // Zero has no other bits than its sign, so this makes an infinity of the same sign.
  OR(64, RAX, RDX);
  ReturnDouble(RAX);

  SetJumpTarget(negative);
  RaiseFloatException(FPSCR_VXSQRT);
  MOV(64, RAX, Imm64(DOUBLE_EXPONENT | DOUBLE_QUIET_BIT));
  ReturnDouble(RAX);
}

void CommonAsmRoutines::GenFres()
{
  // The exponents whose reciprocals fit into a single.
  constexpr u32 FIRST_EXPONENT = 895;
  constexpr u32 EXPONENT_COUNT = 254;
  constexpr u32 SIGN = EXPONENT_MASK + 1;
  constexpr u8 SEGMENT_SHIFT = 47;

  MOVQ_xmm(Reg(RAX), XMM0);
  MOV(64, RCX, RAX);
  SHR(64, RCX, Imm8(DOUBLE_FRACTION_BITS));
  MOV(32, RDX, RCX);
  AND(32, RCX, Imm32(EXPONENT_MASK));
  SUB(32, RCX, Imm32(FIRST_EXPONENT));
  CMP(32, RCX, Imm32(EXPONENT_COUNT));
  const JumpFixup out_of_range = J_CC(CC_AE, Jump::Near);

  AND(32, RDX, Imm32(SIGN));
  // The result's exponent is 2045 minus the input's. For 2.0 that is 1150 - 129 = 1021, a quarter,
  // which a fraction just below 2 brings near 0.5. The accepted inputs give 1150 down to 897, so
  // the sum never carries into the sign above it.
  ADD(32, RDX, Imm32(2 * EXPONENT_BIAS - 1 - FIRST_EXPONENT));
  SUB(32, RDX, RCX);
  SHL(64, RDX, Imm8(DOUBLE_FRACTION_BITS));
  MOVQ_xmm(XMM1, Reg(RDX));

  MOV(64, RCX, RAX);
  SHR(64, RCX, Imm8(SEGMENT_SHIFT));
  AND(32, RCX, Imm8(SEGMENT_MASK));
  SHR(64, RAX, Imm8(SEGMENT_POSITION_SHIFT));
  AND(32, RAX, Imm32((1 << (SEGMENT_SHIFT - SEGMENT_POSITION_SHIFT)) - 1));
  LEA(64, RDX, Constant(RECIPROCAL_ESTIMATE_TABLE));
  IMUL(32, RAX, MemIndexed(RDX, RCX, sizeof(EstimateSegment), SEGMENT_DECREMENT));
  // Half the product, rounded up, is what the base loses.
  ADD(32, RAX, Imm8(1));
  SHR(32, RAX, Imm8(1));
  // This overwrites the table's address, so it has to be the last load from the table.
  MOV(32, RDX, MemIndexed(RDX, RCX, sizeof(EstimateSegment), SEGMENT_BASE));
  SUB(32, RDX, RAX);
  SHL(64, RDX, Imm8(EXTRA_FRACTION_BITS));
  MOVQ_xmm(XMM0, Reg(RDX));
  POR(XMM0, XMM1);
  RET();

  SetJumpTarget(out_of_range);
  // Doubling shifts the sign out, so only the two zeros give zero and raise ZX. Every input that
  // is out of range then goes to the host function, with XMM0 unchanged.
  ADD(64, RAX, RAX);
  const JumpFixup not_zero = J_CC(CC_NZ);
  RaiseFloatException(FPSCR_ZX);
  SetJumpTarget(not_zero);
  EmitCall(Thunk<&EstimateReciprocal>(), {}, ROUTINE_SAVE_SET, ROUTINE_ALIGNMENT);
  RET();
}

void CommonAsmRoutines::GenMfcr()
{
  using namespace PowerPC;
  // LT and SO lie as far apart in the stored word as in the four-bit field, so one shift and one
  // mask fetch both.
  static_assert(CR_SO << (CR_WORD_LT_BIT - CR_WORD_SO_BIT) == CR_LT);

  XOR(32, RAX, RAX);
  // SETcc writes only the low byte, so the rest of RDX must be zero before the loop and stays so
  // throughout.
  XOR(32, RDX, RDX);
  for (u32 field = 0; field < ConditionRegister::FIELD_COUNT; ++field)
  {
    if (field != 0)
      SHL(32, RAX, Imm8(4));
    MOV(64, RCX, Guest::CR(field));
    TEST(32, RCX, RCX);
    SETcc(CC_Z, RDX);
    // The field's bit value serves as the scale, which adds it exactly when RDX is 1. The low four
    // bits of RAX are clear for each new field, so adding works like OR.
    LEA(32, RAX, MemIndexed(RAX, RDX, CR_EQ));
    TEST(64, RCX, RCX);
    SETcc(CC_G, RDX);
    LEA(32, RAX, MemIndexed(RAX, RDX, CR_GT));
    SHR(64, RCX, Imm8(CR_WORD_SO_BIT));
    AND(32, RCX, Imm8(CR_LT | CR_SO));
    OR(32, RAX, RCX);
  }
  RET();
}

// A store does not round: it picks bits, and shifts those of the numbers that become denormal.
void CommonAsmRoutines::GenConvertDoubleToSingle()
{
  constexpr u32 FIRST_DENORMAL_EXPONENT = 874;
  constexpr u32 LAST_DENORMAL_EXPONENT = 896;
  constexpr u32 SIGN_AND_TOP_EXPONENT_BIT = 0xC000'0000;
  static constexpr Vector FRACTION = {DOUBLE_FRACTION, 0};
  static constexpr Vector IMPLICIT_ONE = {DOUBLE_FRACTION + 1, 0};

  MOVQ_xmm(Reg(RDX), XMM0);
  LEA(64, RAX, MemIndexed(RDX, RDX));
  SHR(64, RAX, Imm8(DOUBLE_FRACTION_BITS + 1));
  // Smaller exponents wrap around and fail the comparison, so zeros and numbers too small for a
  // denormal single take the path that picks bits.
  SUB(32, RAX, Imm32(FIRST_DENORMAL_EXPONENT));
  CMP(32, RAX, Imm32(LAST_DENORMAL_EXPONENT - FIRST_DENORMAL_EXPONENT));
  const JumpFixup denormal = J_CC(CC_BE);

  MOV(64, RAX, RDX);
  SHR(64, RAX, Imm8(EXTRA_FRACTION_BITS));
  SHR(64, RDX, Imm8(32));
  // The sign and the top exponent bit come from the high word, and the three exponent bits below
  // them are dropped. For 1.0 the shifted word is 0xFF800000, the mask leaves 0x3F800000, and the
  // high word adds nothing.
  AND(32, RAX, Imm32(~SIGN_AND_TOP_EXPONENT_BIT));
  AND(32, RDX, Imm32(SIGN_AND_TOP_EXPONENT_BIT));
  OR(32, RAX, RDX);
  RET();

  SetJumpTarget(denormal);
  // The shift is 926 minus the exponent. At 896 it is 30, which puts the implicit one at bit 22;
  // at 874 it is 52, and only the implicit one is left, at bit 0.
  NEG(32, RAX);
  ADD(32, RAX, Imm8(DOUBLE_FRACTION_BITS));
  MOVD_xmm(XMM1, Reg(RAX));
  PAND(XMM0, Constant(FRACTION));
  POR(XMM0, Constant(IMPLICIT_ONE));
  PSRLQ(XMM0, Reg(XMM1));
  MOVD_xmm(Reg(RAX), XMM0);
  SHR(64, RDX, Imm8(32));
  AND(32, RDX, Imm32(FLOAT_SIGN));
  OR(32, RAX, RDX);
  RET();
}

// Takes a double result in XMM1 and the two values whose difference is its error in XMM0 and XMM2.
// A result that was itself rounded onto a tie would make a second rounding, to single, go by the
// tie rule instead of the true value, so it is moved one step towards the true value.
void CommonAsmRoutines::GenRoundTieFix()
{
  // EDX ends up zero exactly when the dropped bits are those of a tie: shifted to the top of the
  // word, they are 0x8000'0000.
  static_assert(DROPPED_BITS == 0x1FFF'FFFF && TIE_BITS == 0x1000'0000);
  MOVQ_xmm(Reg(RAX), XMM1);
  MOV(32, RDX, Imm32(0x8000'0000));
  LEA(32, RDX, MemIndexed(RDX, RAX, 8));
  // LEA sets no flags.
  TEST(32, RDX, RDX);
  const JumpFixup no_tie = J_CC(CC_NZ);

  SUBSD(XMM0, XMM2);
  XORPD(XMM2, XMM2);
  UCOMISD(XMM0, XMM2);
  // Without an error the tie is real, and the later rounding has to see it as it is.
  const JumpFixup exact = J_CC(CC_E);

  // The magnitude grows when the error has the result's sign, and shrinks otherwise.
  MOVQ_xmm(Reg(RDX), XMM0);
  XOR(64, RDX, RAX);
  SAR(64, RDX, Imm8(63));
  OR(64, RDX, Imm8(1));
  ADD(64, RAX, RDX);
  MOVQ_xmm(XMM1, Reg(RAX));
  SetJumpTarget(exact);
  SetJumpTarget(no_tie);
  RET();
}

void CommonAsmRoutines::GenPairedRoundTieFix()
{
  static constexpr Vector ONE = {1, 1};
  constexpr u8 SPREAD_HIGH_WORDS = 0b11'11'01'01;

  MOVAPS(XMM3, Reg(XMM1));
  PSLLQ(XMM3, 64 - EXTRA_FRACTION_BITS);
  PCMPEQD(XMM3, Constant(SIGN_OF_BOTH));
  // The shift leaves the low words zero, so only the high words tell whether there is a tie. Their
  // answer is copied over the low words to make a mask for each whole double.
  PSHUFD(XMM3, XMM3, SPREAD_HIGH_WORDS);
  if (cpu_info.bSSE4_1)
  {
    PTEST(XMM3, Reg(XMM3));
  }
  else
  {
    PMOVMSKB(RAX, Reg(XMM3));
    TEST(32, RAX, RAX);
  }
  const JumpFixup no_tie = J_CC(CC_Z);

  SUBPD(XMM0, XMM2);
  XORPD(XMM2, XMM2);
  CMPPD(XMM2, XMM0, CMP_EQ);
  // Leaves the mask set only where there is a tie and the error is not zero.
  PANDN(XMM2, XMM3);

  PXOR(XMM0, XMM1);
  // This shifts words, not doubles, so the high word's sign is then copied over the low word. With
  // the OR, each half becomes 1 or -1, and the mask turns it into 0 where nothing is to change.
  PSRAD(XMM0, 31);
  PSHUFD(XMM0, XMM0, SPREAD_HIGH_WORDS);
  POR(XMM0, Constant(ONE));
  PAND(XMM0, XMM2);
  PADDQ(XMM1, XMM0);
  SetJumpTarget(no_tie);
  RET();
}

// Every value of the type index gets its own routine, so the table has no gaps. The entries are
// absolute addresses.
CommonAsmRoutines::QuantizedTable CommonAsmRoutines::GenQuantizedTable(bool store, bool single)
{
  std::array<const u8*, QUANTIZE_TYPE_COUNT> entries;
  for (u32 index = 0; index < entries.size(); ++index)
  {
    const auto type = PowerPC::QuantizeType(index);
    entries[index] = AlignCode4();
    store ? GenQuantizedStore(single, type, {}) : GenQuantizedLoad(single, type, {});
    RET();
    NameForProfilers(entries[index],
                     fmt::format("JIT_Quantized{}_{}_{}", store ? "Store" : "Load", index, single));
  }

  // The table's 64 bytes start where the low eight address bits are zero, so an entry's offset can
  // be put into those bits without a carry. Each routine before it ends in RET, so control never
  // runs into this data.
  const u8* const table = AlignCodeTo(QUANTIZED_TABLE_ALIGNMENT);
  for (const u8* const entry : entries)
    Write64(reinterpret_cast<u64>(entry));
  return reinterpret_cast<QuantizedTable>(table);
}
