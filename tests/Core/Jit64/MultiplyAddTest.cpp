#include "Common/ScopeGuard.h"
#include "Common/X64/HostCpuInfo.h"
#include "JitFixture.h"

using namespace Asm;

// The sum of a single-precision multiply-add can land exactly halfway between two singles, where
// only the exact value, not its rounding to a double, tells which way to go. Here the addend is
// far larger than the sum, and the exact value is itself the halfway point, so it rounds to even.
TEST_F(JitFixture, SingleMultiplyAddsRoundAnExactTieToEven)
{
  constexpr u64 A = 0xC2F6'D480'48F3'87EC;
  constexpr u64 C = 0xC2F6'D480'4000'0000;
  constexpr u64 B = 0x4600'49B3'83B4'DF2B;
  constexpr u64 EVEN = 0x42F7'847F'C000'0000;
  // frD = f0, frA = f0, frB = f1, frC = f31, in the scalar and the paired form.
  const u32 cases[] = {X(fmsubsx, 0, 0, 1) | 31 << 6, X(ps_msub, 0, 0, 1) | 31 << 6};

  const Common::ScopeGuard restore([had_fma = cpu_info.bFMA] { cpu_info.bFMA = had_fma; });
  for (const bool use_fma : {bool(cpu_info.bFMA), false})
  {
    cpu_info.bFMA = use_fma;
    Boot({"Session.Core.UseFMA=True"});
    for (const u32& inst : cases)
    {
      SCOPED_TRACE(testing::Message() << "FMA " << use_fma << ", case " << &inst - cases);
      state.ps[0] = {A, A};
      state.ps[31] = {C, C};
      state.ps[1] = {B, B};
      state.fpscr.hex = 0xA010'0000;
      Run({inst});
      EXPECT_EQ(state.pc, end);
      EXPECT_EQ(state.ps[0].ps0, EVEN);
      EXPECT_EQ(state.ps[0].ps1, EVEN);
    }
  }
}

// The product (1 + 2^-30)^2 needs more bits than a double has, and the addend cancels all but
// them: only a fused multiply-add keeps its last bit. Either way ps1 of frD stays.
TEST_F(JitFixture, DoubleMultiplyAddsFuseAsTheSettingSays)
{
  constexpr u64 A = 0x3FF0'0000'0040'0000;
  constexpr u64 ONE = 0x3FF0'0000'0000'0000;
  constexpr u64 FUSED = 0x3E20'0000'0020'0000;
  constexpr u64 ROUNDED_TWICE = 0x3E20'0000'0000'0000;
  constexpr u64 KEPT = 0x4000'0000'0000'0000;
  struct Case
  {
    u32 inst;
    u64 addend;
    bool negated;
  };
  // frD = f0, frA = frC = f2, frB = f1.
  const Case cases[] = {
      {X(fmaddx, 0, 2, 1) | 2 << 6, ONE | DOUBLE_SIGN, false},
      {X(fmsubx, 0, 2, 1) | 2 << 6, ONE, false},
      {X(fnmsubx, 0, 2, 1) | 2 << 6, ONE, true},
  };
  const struct
  {
    bool host_fma;
    const char* setting;
    u64 result;
  } modes[] = {
      {bool(cpu_info.bFMA), "Session.Core.UseFMA=True", FUSED},
      {false, "Session.Core.UseFMA=True", FUSED},
      {bool(cpu_info.bFMA), "Session.Core.UseFMA=False", ROUNDED_TWICE},
  };

  const Common::ScopeGuard restore([had_fma = cpu_info.bFMA] { cpu_info.bFMA = had_fma; });
  for (const auto& [host_fma, setting, result] : modes)
  {
    cpu_info.bFMA = host_fma;
    Boot({setting});
    for (const auto& [inst, addend, negated] : cases)
    {
      SCOPED_TRACE(testing::Message() << "FMA " << host_fma << ", " << setting << ", "
                                      << PPCTables::GetOpInfo(inst).opname);
      state.ps[0] = {0, KEPT};
      state.ps[1] = {addend, 0};
      state.ps[2] = {A, 0};
      state.fpscr.hex = 0;
      Run({inst});
      EXPECT_EQ(state.pc, end);
      EXPECT_EQ(state.ps[0].ps0, result | (negated ? DOUBLE_SIGN : 0));
      EXPECT_EQ(state.ps[0].ps1, KEPT);
    }
  }
}
