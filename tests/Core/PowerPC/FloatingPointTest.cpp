// The FPSCR, the special values and the conversions, where the processor has ways of its own.

#include <cmath>
#include <random>
#include <thread>

#include "Common/Math/FusedMultiplyAdd.h"
#include "Common/ScopeGuard.h"
#include "Common/Threading/Thread.h"
#include "Common/X64/HostCpuInfo.h"
#include "Core/PowerPC/Interpreter/FloatArithmetic.h"
#include "Core/PowerPC/Interpreter/SingleConversion.h"
#include "Processor.h"
#include "Support/AlertCapture.h"

namespace
{
using namespace Support;
using FloatingPoint = ProcessorTest;

// `constexpr` lets the tables below write an operand as a number and expect its exact bit pattern,
// so the sign of a zero and the payload of a NaN count too.
constexpr u64 Bits(double value)
{
  return std::bit_cast<u64>(value);
}

constexpr u64 ONE = Bits(1.0);
constexpr u64 TWO = Bits(2.0);
constexpr u64 INF = DOUBLE_EXPONENT;
constexpr u64 QUIET = 0x7FF8'0000'0000'0000;
constexpr u64 SIGNALLING = 0x7FF4'0000'0000'0000;
// Fills both halves of the destination before each case, so a row that expects it says that this
// half must not be written.
constexpr u64 KEPT = 0x1234;
constexpr u32 INVALID = FPSCR_FX | FPSCR_VX;
constexpr u32 INEXACT = FPSCR_FX | FPSCR_XX | FPSCR_FI;

constexpr u32 Class(u32 fprf)
{
  return fprf << FPSCR_FPRF_SHIFT;
}

TEST_F(FloatingPoint, SpecialOperandsGiveTheProcessorsResultsAndStatus)
{
  constexpr u32 NAN_CLASS = Class(FPRF::QUIET_NAN);
  constexpr u32 NORMAL = Class(FPRF::POSITIVE_NORMAL);
  constexpr u32 NEGATIVE = Class(FPRF::NEGATIVE_NORMAL);
  // The negating multiply-adds round first, so that the rounding mode sees the positive sum.
  constexpr u32 UP = 2;
  // With 1 * 1 + 2^-60, rounding up gives 1 + 2^-52, and negation then gives -1 - 2^-52. Negating
  // before the rounding would give -1.
  constexpr u32 DOWN = 3;
  // `a`, `b` and `c` go to registers 1, 2 and 3, and `status` holds the bits that must join those
  // of `mode`. With VE or ZE set, the scalar arithmetic rows keep the destination and set no FPRF,
  // while the paired rows still write their results. In the frspx row, TWO - 1 is the double just
  // below 2, which rounds up to 2 and so sets FR beside FI.
  const struct
  {
    OpId id;
    u32 mode;
    u64 a, b, c;
    u64 ps0, ps1;
    u32 status;
  } cases[] = {
      // clang-format off
      {OpId::fsubx, 0, INF, INF, 0, QUIET, KEPT, INVALID | FPSCR_VXISI | NAN_CLASS},
      {OpId::fsubx, FPSCR_VE, INF, INF, 0, KEPT, KEPT, INVALID | FPSCR_VXISI | FPSCR_FEX},
      {OpId::faddx, 0, QUIET | 1, SIGNALLING, 0, QUIET | 1, KEPT, INVALID | FPSCR_VXSNAN | NAN_CLASS},
      {OpId::faddx, 0, ONE, Bits(0x1p-80), 0, ONE, KEPT, NORMAL},
      {OpId::fdivsx, 0, ONE, 0, 0, INF, INF, FPSCR_FX | FPSCR_ZX | Class(FPRF::POSITIVE_INFINITY)},
      {OpId::fdivsx, FPSCR_ZE, ONE, 0, 0, KEPT, KEPT, FPSCR_FX | FPSCR_ZX | FPSCR_FEX},
      {OpId::fresx, FPSCR_ZE, 0, 0, 0, KEPT, KEPT, FPSCR_FX | FPSCR_ZX | FPSCR_FEX},
      {OpId::frsqrtex, 0, 0, Bits(-1), 0, QUIET, KEPT, INVALID | FPSCR_VXSQRT | NAN_CLASS},
      {OpId::fnmaddx, 0, ONE, QUIET | 2, QUIET | 3, QUIET | 2, KEPT, NAN_CLASS},
      {OpId::fnmaddx, UP, ONE, Bits(0x1p-60), ONE, Bits(-1 - 0x1p-52), KEPT, NEGATIVE},
      {OpId::fnmsubx, DOWN, ONE, Bits(0x1p-60), ONE, Bits(-1 + 0x1p-53), KEPT, NEGATIVE},
      {OpId::fmaddx, 0, INF, ONE, 0, QUIET, KEPT, INVALID | FPSCR_VXIMZ | NAN_CLASS},
      {OpId::fmaddsx, 0, ONE, Bits(0x1p-40), ONE, ONE, ONE, FPSCR_FI | NORMAL},
      {OpId::fmsubsx, 0, ONE, Bits(0x1p-40), ONE, ONE, ONE, NORMAL},
      {OpId::fmulx, FPSCR_NI, Bits(0x1p-1000), 0, Bits(0x1p-30), 0, KEPT, Class(FPRF::POSITIVE_ZERO)},
      {OpId::frspx, FPSCR_NI, 0, Bits(0x1p-126) - 1, 0, 0, 0, INEXACT | Class(FPRF::POSITIVE_ZERO)},
      {OpId::frspx, 0, 0, Bits(0x1p-130), 0, Bits(0x1p-130), Bits(0x1p-130), Class(FPRF::POSITIVE_DENORMAL)},
      {OpId::frspx, 0, 0, TWO - 1, 0, TWO, TWO, INEXACT | FPSCR_FR | NORMAL},
      {OpId::fctiwzx, 0, 0, Bits(-0.5), 0, 0xFFF8'0001'0000'0000, KEPT, INEXACT},
      {OpId::fctiwx, 0, 0, Bits(3.5), 0, 0xFFF8'0000'0000'0004, KEPT, INEXACT | FPSCR_FR},
      {OpId::fctiwx, 0, 0, QUIET, 0, 0xFFF8'0000'8000'0000, KEPT, INVALID | FPSCR_VXCVI},
      {OpId::fctiwx, FPSCR_VE, 0, Bits(1e10), 0, KEPT, KEPT, INVALID | FPSCR_VXCVI | FPSCR_FEX},
      {OpId::fcmpo, FPSCR_VE, SIGNALLING, 0, 0, KEPT, KEPT, INVALID | FPSCR_VXSNAN | FPSCR_FEX | Class(1)},
      {OpId::mffsx, FPSCR_NI, 0, 0, 0, 0xFFF8'0000'0000'0004, KEPT, 0},
      {OpId::ps_sub, FPSCR_VE, INF, INF, 0, QUIET, QUIET, INVALID | FPSCR_VXISI | FPSCR_FEX | NAN_CLASS},
      {OpId::ps_res, FPSCR_ZE, 0, 0, 0, INF, INF, FPSCR_FX | FPSCR_ZX | FPSCR_FEX | Class(FPRF::POSITIVE_INFINITY)},
      {OpId::ps_rsqrte, 0, 0, INF, 0, 0, 0, Class(FPRF::POSITIVE_ZERO)},
      {OpId::ps_sum1, 0, ONE, ONE, 0, 0, TWO, NORMAL},
      {OpId::ps_nmadd, 0, ONE, QUIET, ONE, QUIET, QUIET, NAN_CLASS},
      {OpId::ps_sel, 0, QUIET, SIGNALLING, ONE, SIGNALLING, SIGNALLING, 0},
      // clang-format on
  };

  const Common::ScopeGuard restore([had_fma = cpu_info.bFMA] { cpu_info.bFMA = had_fma; });
  // The second pass clears the host's FMA flag, and the same table must hold, bit for bit. On a
  // host without FMA both passes run alike.
  for (const bool use_fma : {bool(cpu_info.bFMA), false})
  {
    cpu_info.bFMA = use_fma;
    for (const auto& test : cases)
    {
      SCOPED_TRACE(testing::Message() << "case " << &test - cases);
      state.ps = {{{KEPT, KEPT}, {test.a, test.a}, {test.b, test.b}, {test.c, test.c}}};
      state.fpscr.hex = test.mode;
      // The mode was written straight into the field, not by a guest instruction, so it has to be
      // applied here for the UP and DOWN rows to round as they ask.
      power_pc.RoundingModeUpdated();
      // In forms such as that of frspx, the bits of the C field belong to the extended opcode, so
      // a 3 there would disturb the instruction.
      const bool has_fc = PPCTables::GetOpInfo(test.id).Has(FL_READS_FC);
      Execute(Op(test.id, 0, 1, 2, has_fc ? 3 : 0));
      EXPECT_EQ(state.ps[0].ps0, test.ps0);
      EXPECT_EQ(state.ps[0].ps1, test.ps1);
      EXPECT_EQ(state.fpscr.hex, test.mode | test.status);
    }
  }
}

TEST_F(FloatingPoint, StatusMovesKeepTheSummaryBitsDerived)
{
  constexpr u32 SIGNALLED = FPSCR_VX | FPSCR_VXSNAN;
  // VX and FEX follow from other bits and cannot be moved directly. Clearing bit 2 (VX) fails
  // while VXSNAN stands, and writing 0xF to field 0 sets only FX and OX. Setting ZE while ZX
  // stands brings up FEX. The mcrfs row copies ZX and VXSNAN out as 0b0101 and clears them, and VX
  // falls with its last cause. FX rises only when an exception bit is newly set, as the first two
  // rows show.
  const struct
  {
    u32 word, before, after, cr1;
  } cases[] = {
      {Op(OpId::mtfsb1x, 7) | RC, 0, FPSCR_FX | SIGNALLED, 0b1010},
      {Op(OpId::mtfsb1x, 7) | RC, SIGNALLED, SIGNALLED, 0b0010},
      {Op(OpId::mtfsb1x, 20), 0, 0, 0},
      {Op(OpId::mtfsb0x, 2), SIGNALLED, SIGNALLED, 0},
      {Op(OpId::mtfsfix, 0, 0, 0xF << 1), 0, FPSCR_FX | FPSCR_OX, 0},
      {Op(OpId::mtfsfix, 6 << 2, 0, 1 << 1), FPSCR_ZX, FPSCR_ZX | FPSCR_ZE | FPSCR_FEX, 0},
      {Op(OpId::mcrfs, 1 << 2, 1 << 2), FPSCR_FX | FPSCR_ZX | SIGNALLED, FPSCR_FX, 0b0101},
  };
  for (const auto& [word, before, after, cr1] : cases)
  {
    state.fpscr.hex = before;
    state.cr.Set(0);
    Execute(word);
    EXPECT_EQ(state.fpscr.hex, after) << std::hex << word;
    EXPECT_EQ(state.cr.GetField(1), cr1) << std::hex << word;
  }
}

TEST_F(FloatingPoint, StoresOfValuesThatDoNotFitFollowTheirInstruction)
{
  // stfs makes a denormal of 2^-130, which is 2^19 units of 2^-149, hence 0x0008'0000. Below that
  // range it just picks bits: 2^-160 is 0x35F0'0000 in its high word, and dropping the three bits
  // after the top two leaves 0x2F80'0000. It cuts TWO - 1 off without rounding. psq_st flushes the
  // denormal to a signed zero, and as 16-bit integers it stores NaN as 0 and saturates infinity.
  const struct
  {
    OpId id;
    u32 gqr;
    u64 value;
    u32 stored;
  } cases[] = {
      {OpId::stfs, 0, Bits(0x1p-130), 0x0008'0000},
      {OpId::stfs, 0, Bits(0x1p-160), 0x2F80'0000},
      {OpId::stfs, 0, TWO - 1, 0x3FFF'FFFF},
      {OpId::psq_st, 0, Bits(-0x1p-130), 0x8000'0000},
      {OpId::psq_st, 7, QUIET, 0},
      {OpId::psq_st, 7, INF, 0x7FFF'7FFF},
  };
  state.gpr[1] = DATA;
  for (const auto& [id, gqr, value, stored] : cases)
  {
    // A pattern that no row expects, so that a stored zero differs from no store.
    Write(DATA, 0x5555'5555);
    state.spr[SPR_GQR0] = gqr;
    state.ps[0] = {value, value};
    Execute(Op(id, 0, 1));
    EXPECT_EQ(Read(DATA), stored) << std::hex << value;
  }

  const AlertCapture alerts;
  // Selects type 2 for both the load and the store. The load must give zeros, the store must leave
  // the last row's 0x7FFF'7FFF in place, and both raise the same alert, hence the count of 2.
  state.spr[SPR_GQR0] = 0x0002'0002;
  Execute(Op(OpId::psq_l, 0, 1));
  Execute(Op(OpId::psq_st, 0, 1));
  EXPECT_EQ(state.ps[0], PowerPC::PairedSingle{});
  EXPECT_EQ(Read(DATA), 0x7FFF'7FFFu);
  EXPECT_EQ(alerts.Count("PS dequantize - unknown type to read"), 2u);
}

TEST_F(FloatingPoint, TheGuestsRoundingModeDoesNotReachNewThreads)
{
  Execute(Op(OpId::mtfsb1x, 31));
  EXPECT_EQ(_MM_GET_ROUNDING_MODE(), u32{_MM_ROUND_TOWARD_ZERO});
  // On Linux a new thread inherits its creator's floating-point environment, so there the naming
  // call has to bring back rounding to nearest.
  std::thread([] {
    SetCurrentThreadName("Worker");
    EXPECT_EQ(_MM_GET_ROUNDING_MODE(), u32{_MM_ROUND_NEAREST});
  }).join();
}

TEST(SingleConversion, MatchesTheHostAndKeepsSignallingNaNs)
{
  // Steps start at 1 and grow to 40'010, so the small denormals are tested densely and the rest
  // sampled. The 64-bit counter can pass 0xFFFF'FFFF without wrapping, which ends the loop.
  for (u64 pattern = 1; pattern <= 0xFFFF'FFFF; pattern += 1 + std::min<u64>(pattern / 4, 40'009))
  {
    const u64 wide = PowerPC::LoadSingleAsDouble(u32(pattern));
    const float value = std::bit_cast<float>(u32(pattern));
    // The host quiets a signalling NaN when it widens it, so NaNs are judged only by the round
    // trip on the next line.
    ASSERT_TRUE(std::isnan(value) || wide == Bits(value)) << std::hex << pattern;
    ASSERT_EQ(PowerPC::StoreDoubleAsSingle(wide), pattern);
  }
  EXPECT_EQ(PowerPC::LoadSingleAsDouble(0x7F80'0001), 0x7FF0'0000'2000'0000u);
}

TEST(Multiplier, KeepsTwentyFiveBitsOfADenormalToo)
{
  // 0x1FF'FFFF has 25 bits and stays. 0x200'0001 has 26, and its dropped bit is exactly half a
  // unit, which rounds up. 0x400'0001 has 27, and the dropped 01 is below half.
  for (const auto& [value, rounded] : {std::pair<u64, u64>{0x1FF'FFFF, 0x1FF'FFFF},
                                       {0x200'0001, 0x200'0002},
                                       {0x400'0001, 0x400'0000}})
  {
    EXPECT_EQ(Bits(PowerPC::RoundMultiplierTo25Bits(std::bit_cast<double>(value))), rounded);
  }
}

TEST(SoftwareFusedMultiplyAdd, MatchesTheHostInstructionInEveryMode)
{
  ASSERT_TRUE(cpu_info.bFMA) << "this test needs a processor with FMA3 as its judge";
  const Common::ScopeGuard restore(LoadDefaultMxcsr);
  std::mt19937_64 random(3);
  const auto operand = [&] {
    // Biased exponents that crowd the edges: 0 gives zeros and denormals, 2047 infinities and
    // NaNs. Two factors with 511 multiply to about 2^-1024, a denormal, and two with 1535 to
    // 2^1024 or more, an overflow.
    constexpr u64 EXPONENTS[] = {0, 0, 1, 500, 511, 1022, 1023, 1023, 1024, 1535, 2046, 2047};
    const u64 fractions[] = {0, DOUBLE_FRACTION, u64{1} << random() % 52, random(), random()};
    return std::bit_cast<double>((random() & DOUBLE_SIGN) | EXPONENTS[random() % 12] << 52 |
                                 (fractions[random() % 5] & DOUBLE_FRACTION));
  };

  for (u32 i = 0; i < 400'000; ++i)
  {
    SetMxcsrRoundingMode(i % 4, i / 4 % 2);
    const double a = operand();
    const double c = operand();
    // One time in three, `b` is the negated rounded product, perhaps with its last bit flipped.
    // The sum then cancels, and what remains comes from the low product bits that a separate
    // multiplication would have lost.
    const double b = random() % 3 ? operand() : std::bit_cast<double>(Bits(a * -c) ^ random() % 2);
    const double expected = Common::HardwareFusedMultiplyAdd(a, c, b);
    const double result = Common::SoftwareFusedMultiplyAdd(a, c, b);
    // NaNs need only both be NaNs. Other results must match in every bit, so the sign of a zero
    // counts.
    ASSERT_TRUE(std::isnan(expected) ? std::isnan(result) : Bits(result) == Bits(expected))
        << std::hex << Bits(a) << " * " << Bits(c) << " + " << Bits(b) << " in mode " << i % 8;
  }
}
}  // namespace
