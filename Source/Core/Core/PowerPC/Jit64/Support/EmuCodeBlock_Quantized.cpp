// The conversions of the quantized loads and stores, for both inline code and the shared routines.

#include <array>

#include "Common/X64/HostCpuInfo.h"
#include "Core/PowerPC/Jit64/Support/EmuCodeBlock.h"

using namespace X64;
using PowerPC::QuantizeType;

namespace
{
constexpr u32 SCALE_COUNT = 64;
// Both lanes of a pair share one factor.
using FactorPair = std::array<float, 2>;
using FactorTable = std::array<FactorPair, SCALE_COUNT>;

// The scale is a 6-bit two's complement exponent.
constexpr FactorTable MakeFactors(bool reciprocal)
{
  FactorTable table;
  for (u32 scale = 0; scale < SCALE_COUNT; ++scale)
  {
    const bool negative = scale >= SCALE_COUNT / 2;
    const float magnitude = float(u64{1} << (negative ? SCALE_COUNT - scale : scale));
    table[scale].fill(negative == reciprocal ? magnitude : 1 / magnitude);
  }
  return table;
}

constexpr FactorTable LOAD_FACTORS = MakeFactors(true);
constexpr FactorTable STORE_FACTORS = MakeFactors(false);

constexpr std::array<float, 4> ONE = {1.0f};
constexpr std::array<float, 4> LARGEST_ELEMENT = {65535.0f, 65535.0f, 65535.0f, 65535.0f};

struct Bounds
{
  float lowest;
  float highest;
};
// By type, from U8 on.
constexpr std::array<Bounds, 4> ELEMENT_BOUNDS = {
    {{0, 255}, {0, 65535}, {-128, 127}, {-32768, 32767}}};

// The scale stands at bit 8 of a GQR half; this shift makes it the offset of its factors.
constexpr u8 SCALE_TO_OFFSET_SHIFT = 5;

constexpr bool IsReserved(QuantizeType type)
{
  return type != QuantizeType::Float && type < QuantizeType::U8;
}

constexpr bool IsSigned(QuantizeType type)
{
  return type == QuantizeType::S8 || type == QuantizeType::S16;
}

constexpr int ElementBits(QuantizeType type)
{
  if (type == QuantizeType::Float)
    return 32;
  return type == QuantizeType::U8 || type == QuantizeType::S8 ? 8 : 16;
}

void ReportReservedType()
{
  ASSERT_MSG(PowerPC, false, "PS dequantize - unknown type to read");
}
}  // namespace

void EmuCodeBlock::EmitReservedTypeReport(bool from_routine)
{
  EmitCall(Thunk<&ReportReservedType>(), {}, ROUTINE_SAVE_SET,
           from_routine ? ROUTINE_ALIGNMENT : BLOCK_ALIGNMENT);
}

void EmuCodeBlock::ScaleElements(const X64Operand& factors, bool single, std::optional<u32> scale)
{
  if (scale == 0u)
    return;

  X64Operand factor = factors.Displaced(s32(scale.value_or(0) * sizeof(FactorPair)));
  if (!scale)
  {
    SHR(32, RSCRATCH2, Imm8(SCALE_TO_OFFSET_SHIFT));
    LEA(64, RSCRATCH, factors);
    factor = MemIndexed(RSCRATCH, RSCRATCH2);
  }

  if (single)
  {
    MULSS(XMM0, factor);
    return;
  }
  MOVQ_xmm(XMM1, factor);
  MULPS(XMM0, XMM1);
}

// Spreads the two elements at the bottom of XMM0 over 32-bit lanes.
void EmuCodeBlock::WidenPair(QuantizeType type)
{
  const bool bytes = ElementBits(type) == 8;
  if (cpu_info.bSSE4_1 && IsSigned(type))
  {
    bytes ? PMOVSXBD(XMM0, XMM0) : PMOVSXWD(XMM0, XMM0);
  }
  else if (cpu_info.bSSE4_1)
  {
    bytes ? PMOVZXBD(XMM0, XMM0) : PMOVZXWD(XMM0, XMM0);
  }
  else
  {
    if (bytes)
      PUNPCKLBW(XMM0, XMM0);
    PUNPCKLWD(XMM0, XMM0);
    IsSigned(type) ? PSRAD(XMM0, 32 - ElementBits(type)) : PSRLD(XMM0, 32 - ElementBits(type));
  }
}

void EmuCodeBlock::GenQuantizedLoad(bool single, QuantizeType type, std::optional<u32> scale)
{
  if (IsReserved(type))
  {
    EmitReservedTypeReport(!scale);
    XORPS(XMM0, XMM0);
    return;
  }

  const int element_bits = ElementBits(type);
  const int bits = single ? element_bits : 2 * element_bits;
  SafeLoadToReg({.value = RSCRATCH_EXTRA,
                 .address = RSCRATCH_EXTRA,
                 .bits = bits,
                 .live = ROUTINE_SAVE_SET | (scale ? 0 : GeneralMask({RSCRATCH2})),
                 .flags = u8((scale ? 0 : ACCESS_FROM_ROUTINE) |
                             (single && IsSigned(type) ? ACCESS_SIGN_EXTEND : 0))});

  // The byte swap has put the first element on top.
  if (!single)
    ROL(bits, RSCRATCH_EXTRA, Imm8(u8(element_bits)));
  MOVQ_xmm(XMM0, Reg(RSCRATCH_EXTRA));

  if (type != QuantizeType::Float)
  {
    if (!single)
      WidenPair(type);
    CVTDQ2PS(XMM0, XMM0);
    ScaleElements(Constant(LOAD_FACTORS), single, scale);
  }
  if (single)
    UNPCKLPS(XMM0, Constant(ONE));
}

// The lower bound comes first, so that is what a NaN becomes.
void EmuCodeBlock::NarrowSingle(QuantizeType type)
{
  const X64Operand bounds =
      Constant(ELEMENT_BOUNDS).Displaced((u32(type) - u32(QuantizeType::U8)) * sizeof(Bounds));
  MAXSS(XMM0, bounds.Displaced(offsetof(Bounds, lowest)));
  MINSS(XMM0, bounds.Displaced(offsetof(Bounds, highest)));
  CVTTSS2SI(RSCRATCH, XMM0);
}

// Leaves both elements in RSCRATCH, in guest byte order. The packs do most of the clamping; the
// conversion only has to be kept from overflowing upwards.
void EmuCodeBlock::NarrowPair(QuantizeType type)
{
  const bool clamp_by_hand = type == QuantizeType::U16 && !cpu_info.bSSE4_1;
  if (clamp_by_hand)
  {
    XORPS(XMM1, XMM1);
    MAXPS(XMM0, XMM1);
  }
  MINPS(XMM0, Constant(LARGEST_ELEMENT));
  CVTTPS2DQ(XMM0, XMM0);

  constexpr u8 WORDS_0_AND_2 = 0b10'00;
  if (clamp_by_hand)
    PSHUFLW(XMM0, XMM0, WORDS_0_AND_2);
  else if (type == QuantizeType::U16)
    PACKUSDW(XMM0, XMM0);
  else
    PACKSSDW(XMM0, XMM0);

  if (ElementBits(type) == 8)
    IsSigned(type) ? PACKSSWB(XMM0, XMM0) : PACKUSWB(XMM0, XMM0);
  MOVD_xmm(Reg(RSCRATCH), XMM0);
  if (ElementBits(type) == 16)
  {
    BSWAP(32, RSCRATCH);
    ROL(32, RSCRATCH, Imm8(16));
  }
}

void EmuCodeBlock::GenQuantizedStore(bool single, QuantizeType type, std::optional<u32> scale)
{
  if (IsReserved(type))
  {
    EmitReservedTypeReport(!scale);
    return;
  }

  u8 flags = scale ? 0 : ACCESS_FROM_ROUTINE;
  if (type == QuantizeType::Float)
  {
    MOVQ_xmm(Reg(RSCRATCH), XMM0);
    if (!single)
      ROL(64, RSCRATCH, Imm8(32));
  }
  else
  {
    ScaleElements(Constant(STORE_FACTORS), single, scale);
    single ? NarrowSingle(type) : NarrowPair(type);
    flags |= single ? 0 : ACCESS_NO_SWAP;
  }

  // A narrow store to uncached memory puts the whole register on the bus.
  const int bits = ElementBits(type) * (single ? 1 : 2);
  if (bits < 32)
    MOVZX(32, bits, RSCRATCH, RSCRATCH);
  SafeStoreFromReg({.value = RSCRATCH,
                    .address = RSCRATCH_EXTRA,
                    .bits = bits,
                    .live = ROUTINE_SAVE_SET,
                    .flags = flags});
}
