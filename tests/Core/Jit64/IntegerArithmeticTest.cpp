// Integer results where the host's instructions differ from the guest's: a division that would
// trap, and a carry that goes from one instruction to the next in the host's flags.

#include <limits>
#include <optional>

#include <fmt/format.h>

#include "JitFixture.h"

using namespace Asm;
using JitArithmetic = JitFixture;

namespace
{
constexpr u32 OV_ONLY = XER_OV_MASK;
constexpr u32 SO_ONLY = XER_SO_MASK;

Code LoadWord(u32 reg, u32 value)
{
  return {D(addis, reg, 0, s32(value >> 16)), D(ori, reg, reg, s32(value & 0xFFFF))};
}

struct Quotient
{
  u32 value;
  bool overflow;
};

// Where no quotient fits, the guest gets 0, or all ones for a negative dividend of the signed form.
Quotient Divide(bool is_signed, u32 dividend, u32 divisor)
{
  if (!is_signed)
    return divisor == 0 ? Quotient{0, true} : Quotient{dividend / divisor, false};
  const s32 a = s32(dividend), b = s32(divisor);
  if (b == 0 || (a == std::numeric_limits<s32>::min() && b == -1))
    return {a < 0 ? ~0u : 0, true};
  return {u32(a / b), false};
}
}  // namespace

// Divisors that the compiler knows become shifts and multiplications, the others a division that
// first looks for a divisor of 0 and for the one quotient too large for 32 bits, which a known
// dividend may rule out.
TEST_F(JitArithmetic, DivisionsGiveTheGuestsQuotientForEveryDivisor)
{
  constexpr u32 DIVIDENDS[] = {0,           1,           6,           7,          0x7FFF'FFFF,
                               0x8000'0000, 0x8000'0001, 0xFFFF'FFF9, 0xFFFF'FFFF};
  constexpr u32 DIVISORS[] = {0,           1, 0xFFFF'FFFF, 2, 0xFFFF'FFFE, 4,  0xFFFF'FFFC,
                              0x8000'0000, 3, 0xFFFF'FFFD, 7, 0xFFFF'FFF9, 10, 0x7FFF'FFFF};
  const struct
  {
    OpId id;
    bool is_signed;
    bool sets_overflow;
  } divisions[] = {
      {divwx, true, false}, {divwox, true, true}, {divwux, false, false}, {divwuox, false, true}};
  enum class Known
  {
    Neither,
    Divisor,
    Dividend,
  };
  // Apart, into the dividend and into the divisor.
  constexpr std::array<u32, 3> TARGETS = {3, 4, 5};

  Boot();
  for (const auto& [id, is_signed, sets_overflow] : divisions)
  {
    for (const Known known : {Known::Neither, Known::Divisor, Known::Dividend})
    {
      for (const u32 divisor : DIVISORS)
      {
        for (const u32 dividend : DIVIDENDS)
        {
          const Quotient quotient = Divide(is_signed, dividend, divisor);
          for (const u32 target : TARGETS)
          {
            Code code = known == Known::Divisor    ? LoadWord(5, divisor)
                        : known == Known::Dividend ? LoadWord(4, dividend)
                                                   : Code{};
            code.push_back(X(id, target, 4, 5));
            for (const u32 xer : {OV_ONLY, SO_ONLY})
            {
              state.gpr[4] = dividend;
              state.gpr[5] = divisor;
              state.xer_so_ov = u8(xer);
              Run(code);
              const std::string name = fmt::format(
                  "{} r{}, {}{:x}, {}{:x} with OV/SO {}", PPCTables::GetOpInfo(id).opname, target,
                  known == Known::Dividend ? "known " : "", dividend,
                  known == Known::Divisor ? "known " : "", divisor, xer);
              ASSERT_EQ(state.pc, end) << name;
              EXPECT_EQ(state.gpr[target], quotient.value) << name;
              const u32 ov_so = !sets_overflow      ? xer
                                : quotient.overflow ? (XER_OV_MASK | XER_SO_MASK)
                                                    : xer & XER_SO_MASK;
              EXPECT_EQ(state.xer_so_ov, ov_so) << name;
            }
          }
        }
      }
    }
  }
}

// The compiler works out the carry and the overflow of an addition of known values. Clearing the
// overflow must not lose a carry that the next addition takes from the host's flags.
TEST_F(JitArithmetic, AKnownCarryReachesTheAdditionThatTakesItInTheFlags)
{
  const struct
  {
    const char* name;
    u32 producer;
    u32 a, b;
    bool carry;
    std::optional<bool> overflow;
  } cases[] = {
      {"addco carrying", X(addcox, 3, 4, 5), 0xFFFF'FFFF, 1, true, false},
      {"addco overflowing", X(addcox, 3, 4, 5), 0x7FFF'FFFF, 1, false, true},
      {"addco carrying and overflowing", X(addcox, 3, 4, 5), 0x8000'0000, 0xFFFF'FFFF, true, true},
      {"subfco borrowing", X(subfcox, 3, 4, 5), 1, 0, false, false},
      {"subfco without borrowing", X(subfcox, 3, 4, 5), 1, 1, true, false},
      {"subfco overflowing", X(subfcox, 3, 4, 5), 1, 0x8000'0000, true, true},
      {"addic carrying", D(addic, 3, 4, 1), 0xFFFF'FFFF, 0, true, std::nullopt},
  };
  Boot();
  for (const auto& [name, producer, a, b, carry, overflow] : cases)
  {
    Code code = LoadWord(4, a);
    const Code load_b = LoadWord(5, b);
    code.insert(code.end(), load_b.begin(), load_b.end());
    // Of two registers that the compiler does not know.
    code.insert(code.end(), {producer, X(addex, 6, 7, 8)});
    for (const u32 xer : {0u, OV_ONLY, SO_ONLY})
    {
      state.gpr[7] = 0x10;
      state.gpr[8] = 0x20;
      state.xer_so_ov = u8(xer);
      state.xer_carry = !carry;
      Run(code);
      const std::string with = fmt::format("{} with OV/SO {}", name, xer);
      ASSERT_EQ(state.pc, end) << with;
      EXPECT_EQ(state.gpr[6], 0x30u + carry) << with;
      EXPECT_EQ(state.xer_carry, 0) << with;
      const u32 ov_so = !overflow   ? xer
                        : *overflow ? (XER_OV_MASK | XER_SO_MASK)
                                    : xer & XER_SO_MASK;
      EXPECT_EQ(state.xer_so_ov, ov_so) << with;
    }
  }
}
