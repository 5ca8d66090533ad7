// The routines that blocks call: the conversion of a store to single, the estimates and the
// quantized stores, at the inputs that take their rare paths.

#include <bit>
#include <limits>

#include "Common/Math/FloatUtil.h"
#include "Common/ScopeGuard.h"
#include "Common/X64/HostCpuInfo.h"
#include "JitFixture.h"

using namespace Asm;
using JitRoutines = JitFixture;

namespace
{
// These are the bit patterns of doubles, meant to be ORed: NEGATIVE | INFINITE is -infinity, and
// INFINITE | 1 is a signalling NaN because its top fraction bit stays clear.
constexpr u64 QUIET_NAN = 0x7FF8'0000'0000'0000;
constexpr u64 INFINITE = 0x7FF0'0000'0000'0000;
constexpr u64 NEGATIVE = 0x8000'0000'0000'0000;
constexpr double NAN_VALUE = std::numeric_limits<double>::quiet_NaN();
}  // namespace

// The store keeps the top two bits of the double and the thirty from bit 5 on, counted from the
// top, unless the value is a denormal single. For 0xB7D8'0000'0000'0000 the exponent field is 893,
// so the value is -1.5 * 2^-130; in units of 2^-149 that is 0xC0000, which gives 0x800C'0000 with
// the sign. Below the denormals the bits are picked again, so 0x3690... becomes 0x3480'0000 and
// not zero.
TEST_F(JitRoutines, AStoreToSinglePicksBitsAndShiftsThoseOfDenormals)
{
  const struct
  {
    const char* name;
    u64 value;
    u32 single;
  } cases[] = {
      {"one", 0x3FF0'0000'0000'0000, 0x3F80'0000},
      {"the smallest normal", 0x3810'0000'0000'0000, 0x0080'0000},
      {"the largest denormal", 0x3800'0000'0000'0000, 0x0040'0000},
      {"the smallest denormal", 0x36A0'0000'0000'0000, 0x0000'0001},
      {"a negative denormal with a fraction", 0xB7D8'0000'0000'0000, 0x800C'0000},
      {"below the denormals", 0x3690'0000'0000'0000, 0x3480'0000},
      {"a signalling NaN", 0x7FF0'0000'2000'0000, 0x7F80'0001},
  };
  Boot();
  // The block is loaded once and run again for each case, since only the data at r3 changes.
  Load({D(lfd, 1, 3, 0), D(stfs, 1, 3, 8)});
  for (const auto& [name, value, single] : cases)
  {
    memory.WriteU64(value, DATA);
    state.gpr[3] = DATA;
    RunFrom(CODE);
    EXPECT_EQ(state.pc, end) << name;
    EXPECT_EQ(memory.ReadU32(DATA + 8), single) << name;
  }
}

// FX records that an exception bit went from 0 to 1. The cases that start with ZX or VXSQRT
// already set therefore expect FX to stay clear, which a routine that sets it on each exception
// would fail. The reciprocal of 2 is expected as about 0.49994, the estimate and not the exact
// 0.5, and the signalling NaN comes back quiet with its payload kept.
TEST_F(JitRoutines, EstimatesOfSpecialValuesRaiseTheirExceptionsOnce)
{
  const struct
  {
    const char* name;
    OpId op;
    u64 input;
    u32 fpscr_before;
    u64 result;
    u32 fpscr_after;
  } cases[] = {
      {"reciprocal of +0", fresx, 0, 0, INFINITE, FPSCR_ZX | FPSCR_FX},
      {"reciprocal of -0, ZX raised", fresx, NEGATIVE, FPSCR_ZX, NEGATIVE | INFINITE, FPSCR_ZX},
      {"reciprocal of 2", fresx, 0x4000'0000'0000'0000, 0, 0x3FDF'FF00'0000'0000, 0},
      {"root of -1", frsqrtex, 0xBFF0'0000'0000'0000, 0, QUIET_NAN, FPSCR_VXSQRT | FPSCR_FX},
      {"root of -1, VXSQRT raised", frsqrtex, 0xBFF0'0000'0000'0000, FPSCR_VXSQRT, QUIET_NAN,
       FPSCR_VXSQRT},
      {"root of -infinity", frsqrtex, NEGATIVE | INFINITE, 0, QUIET_NAN, FPSCR_VXSQRT | FPSCR_FX},
      {"root of +infinity", frsqrtex, INFINITE, 0, 0, 0},
      {"root of -0", frsqrtex, NEGATIVE, 0, NEGATIVE | INFINITE, FPSCR_ZX | FPSCR_FX},
      {"root of a signalling NaN", frsqrtex, INFINITE | 1, 0, QUIET_NAN | 1, 0},
  };
  Boot();
  for (const auto& [name, op, input, fpscr_before, result, fpscr_after] : cases)
  {
    memory.WriteU64(input, DATA);
    state.gpr[3] = DATA;
    state.fpscr.hex = fpscr_before;
    Run({D(lfd, 1, 3, 0), X(op, 2, 0, 1)});
    EXPECT_EQ(state.pc, end) << name;
    EXPECT_EQ(state.ps[2].ps0, result) << name;
    // The result class in FPRF is masked out, as the table lists only the exception bits.
    EXPECT_EQ(state.fpscr.hex & ~FPSCR_FPRF, fpscr_after) << name;
  }
}

// Each routine looks most inputs up in its table and leaves the rest to the host's estimate, which
// the interpreter uses for all of them. The exponents are those around where the two meet.
TEST_F(JitRoutines, EstimatesAgreeWithTheHostOnBothSidesOfTheirTables)
{
  // These are biased exponents, from the smallest normal number to the largest finite one; 0 and
  // 2047 are left out, so no zero, denormal, infinity or NaN is an input here.
  constexpr std::array<u64, 14> EXPONENTS = {1,    2,    893,  894,  895,  896,  1022,
                                             1023, 1147, 1148, 1149, 1150, 2045, 2046};
  constexpr std::array<u64, 5> FRACTIONS = {0, 1, 0x8'0000'0000'0000, 0xF'FFFF'FFFF'FFFF,
                                            0x1234'5678'9ABC};
  Boot();
  // Both estimates read f1 but write different registers, so one run checks the two.
  Load({D(lfd, 1, 3, 0), X(fresx, 2, 0, 1), X(frsqrtex, 4, 0, 1)});
  for (const u64 sign : {u64{0}, NEGATIVE})
  {
    for (const u64 exponent : EXPONENTS)
    {
      for (const u64 fraction : FRACTIONS)
      {
        // Exponent 1023 with fraction 0x8'0000'0000'0000, for example, makes
        // 0x3FF8'0000'0000'0000, which is 1.5.
        const u64 input = sign | exponent << 52 | fraction;
        memory.WriteU64(input, DATA);
        state.gpr[3] = DATA;
        state.fpscr.hex = 0;
        RunFrom(CODE);

        const double value = std::bit_cast<double>(input);
        // Comparing bits lets equal NaNs match, as the roots of negative inputs need, and tells -0
        // from +0.
        EXPECT_EQ(state.ps[2].ps0, std::bit_cast<u64>(EstimateReciprocal(value)))
            << std::hex << input;
        EXPECT_EQ(state.ps[4].ps0, std::bit_cast<u64>(EstimateReciprocalSqrt(value)))
            << std::hex << input;
      }
    }
  }
}

// A single takes its lower bound first, a pair its upper one, except an unsigned halfword pair on
// a host without SSE4.1.
TEST_F(JitRoutines, QuantizedStoresClampNaNsToTheBoundThatTheyTakeFirst)
{
  using enum PowerPC::QuantizeType;
  // Bytes that still hold 0xAA show how far the store reached: a pair of bytes changes two, a
  // single byte one and a pair of halfwords all four.
  constexpr u32 UNTOUCHED = 0xAAAA'AAAA;
  // This is the W bit in the low half of psq_st, which stores ps0 alone; the other bits stay 0 and
  // so choose GQR0 and no displacement.
  constexpr u32 SINGLE = 0x8000;
  const struct
  {
    PowerPC::QuantizeType type;
    u32 single;
    double ps0, ps1;
    u32 word, word_without_sse41;
  } cases[] = {
      {U8, 0, NAN_VALUE, NAN_VALUE, 0xFFFF'AAAA, 0xFFFF'AAAA},
      {U8, 0, 300, -5, 0xFF00'AAAA, 0xFF00'AAAA},
      {U8, SINGLE, NAN_VALUE, 1, 0x00AA'AAAA, 0x00AA'AAAA},
      {U16, 0, NAN_VALUE, NAN_VALUE, 0xFFFF'FFFF, 0x0000'0000},
      {U16, SINGLE, NAN_VALUE, 1, 0x0000'AAAA, 0x0000'AAAA},
      {S8, 0, NAN_VALUE, NAN_VALUE, 0x7F7F'AAAA, 0x7F7F'AAAA},
      {S8, SINGLE, NAN_VALUE, 1, 0x80AA'AAAA, 0x80AA'AAAA},
      {S16, 0, NAN_VALUE, NAN_VALUE, 0x7FFF'7FFF, 0x7FFF'7FFF},
      {S16, SINGLE, NAN_VALUE, 1, 0x8000'AAAA, 0x8000'AAAA},
  };
  // cpu_info is shared by the whole process, so the guard puts it back however the test ends.
  const HostCpuInfo host = cpu_info;
  const Common::ScopeGuard restore_host([&] { cpu_info = host; });
  for (const bool sse41 : {host.bSSE4_1, false})
  {
    // The flag is set before Boot so that code generated from then on sees it. On a host without
    // SSE4.1 both rounds run with it off.
    cpu_info.bSSE4_1 = sse41;
    Boot();
    for (const auto& [type, single, ps0, ps1, word, word_without_sse41] : cases)
    {
      memory.WriteU32(UNTOUCHED, DATA);
      state.gpr[3] = DATA;
      // Only the store type is set; the scale stays 0, so 300 reaches the clamp as 300 and is
      // stored as 0xFF.
      state.spr[SPR_GQR0] = u32(type);
      state.ps[1].SetBoth(ps0, ps1);
      Run({D(psq_st, 1, 3, s32(single))});

      SCOPED_TRACE(testing::Message()
                   << "type " << u32(type) << (single ? " single" : " pair") << " of " << ps0
                   << ", " << ps1 << (sse41 ? "" : " without SSE4.1"));
      EXPECT_EQ(state.pc, end);
      EXPECT_EQ(memory.ReadU32(DATA), sse41 ? word : word_without_sse41);
    }
  }
}
