/*
 * Approximates 1/x and 1/sqrt(x) on the bits of a double, in integer arithmetic. An Operand splits
 * the number into sign, exponent and fraction. Special cases are answered first; otherwise the
 * leading fraction bits pick a table segment, the next ones interpolate within it, and Assemble
 * joins the estimate with the new exponent.
 */
#include "Common/Math/FloatUtil.h"

constexpr std::array<EstimateSegment, 32> RECIPROCAL_ESTIMATE_TABLE = {{
    {0x7FF800, 993}, {0x783800, 935}, {0x70EA00, 881}, {0x6A0800, 832}, {0x638800, 787},
    {0x5D6200, 746}, {0x579000, 708}, {0x520800, 672}, {0x4CC800, 639}, {0x47CA00, 609},
    {0x430800, 581}, {0x3E8000, 554}, {0x3A2C00, 530}, {0x360800, 507}, {0x321400, 485},
    {0x2E4A00, 465}, {0x2AA800, 446}, {0x272C00, 428}, {0x23D600, 411}, {0x209E00, 395},
    {0x1D8800, 380}, {0x1A9000, 366}, {0x17AE00, 347}, {0x14F800, 347}, {0x124400, 323},
    {0xFBE00, 323},  {0xD3800, 301},  {0xADE00, 301},  {0x88400, 282},  {0x65000, 282},
    {0x41C00, 264},  {0x20C00, 262},
}};

// The first 16 segments serve even biased exponents and the last 16 odd ones, since halving the
// exponent leaves a factor of two for the fraction to absorb. The slopes are negative and are
// added.
constexpr std::array<EstimateSegment, 32> RECIPROCAL_SQRT_ESTIMATE_TABLE = {{
    {0x1A7E800, -1384}, {0x17CB800, -1267}, {0x1552800, -1165}, {0x130C000, -1077},
    {0x10F2000, -999},  {0xEFF000, -930},   {0xD2E000, -869},   {0xB7C000, -814},
    {0x9E5000, -764},   {0x867000, -720},   {0x6FF000, -680},   {0x5AB800, -643},
    {0x46A000, -609},   {0x339800, -579},   {0x218800, -550},   {0x105800, -523},
    {0x3FFA000, -1956}, {0x3C29000, -1792}, {0x38AA000, -1648}, {0x3572000, -1522},
    {0x3279000, -1412}, {0x2FB7000, -1316}, {0x2D26000, -1228}, {0x2AC0000, -1150},
    {0x2881000, -1082}, {0x2665000, -1018}, {0x2468000, -962},  {0x2287000, -910},
    {0x20C1000, -862},  {0x1F12000, -818},  {0x1D79000, -778},  {0x1BF4000, -742},
}};

namespace
{
constexpr int EXPONENT_BIAS = 1023;
constexpr int SPECIAL_EXPONENT = 0x7FF;
constexpr u64 DEFAULT_NAN = DOUBLE_EXPONENT | DOUBLE_QUIET_BIT;
constexpr u64 LARGEST_SINGLE = 0x47EF'FFFF'E000'0000;

struct Operand
{
  explicit Operand(double value) : bits(std::bit_cast<u64>(value)) {}

  bool IsZero() const { return (bits & ~DOUBLE_SIGN) == 0; }
  bool IsNaN() const { return exponent == SPECIAL_EXPONENT && fraction != 0; }

  // The bits of the fraction that follow its first `skipped`.
  int FractionBits(int skipped, int count) const
  {
    return int(fraction >> (DOUBLE_FRACTION_BITS - skipped - count)) & ((1 << count) - 1);
  }

  // Needs a subnormal number with a non-zero fraction. Moves the highest set bit to the hidden
  // place and lets the exponent sink below 1: a fraction of 1 gives shift 52, fraction 0 and
  // exponent -51.
  void Normalize()
  {
    const int shift = DOUBLE_FRACTION_BITS + 1 - int(std::bit_width(fraction));
    fraction = (fraction << shift) & DOUBLE_FRACTION;
    exponent = 1 - shift;
  }

  u64 bits;
  // This and the next two members are initialised from bits, which must therefore be declared
  // first.
  u64 sign = bits & DOUBLE_SIGN;
  int exponent = int((bits & DOUBLE_EXPONENT) >> DOUBLE_FRACTION_BITS);
  u64 fraction = bits & DOUBLE_FRACTION;
};

u64 Assemble(int exponent, int estimate, int estimate_bits)
{
  return u64(exponent) << DOUBLE_FRACTION_BITS | u64(estimate)
                                                     << (DOUBLE_FRACTION_BITS - estimate_bits);
}

u64 ReciprocalBits(const Operand& x)
{
  if (x.IsZero())
    return x.sign | DOUBLE_EXPONENT;
  if (x.IsNaN())
    return x.bits | DOUBLE_QUIET_BIT;

  // The result must fit a normal single-precision number.
  if (x.exponent < EXPONENT_BIAS - 128)
    return x.sign | LARGEST_SINGLE;
  // Exponents 895 to 1148 remain after this, and 2045 minus these gives 1150 to 897, exactly the
  // range of a normal single.
  if (x.exponent >= EXPONENT_BIAS + 126)
    return x.sign;

  const auto [base, decrement] = RECIPROCAL_ESTIMATE_TABLE[x.FractionBits(0, 5)];
  // For 1.0 the estimate is 0x7FF800 and the new exponent 1022, which makes about 0.99988.
  const int estimate = base - ((decrement * x.FractionBits(5, 10) + 1) >> 1);
  return x.sign | Assemble(2 * EXPONENT_BIAS - 1 - x.exponent, estimate, 23);
}

u64 ReciprocalSqrtBits(Operand x)
{
  if (x.IsZero())
    return x.sign | DOUBLE_EXPONENT;
  if (x.IsNaN())
    return x.bits | DOUBLE_QUIET_BIT;
  // Zeros and NaNs have returned by now, so -0 gives -infinity and a negative NaN keeps its
  // payload. Other negative numbers, -infinity included, end here.
  if (x.sign != 0)
    return DEFAULT_NAN;
  if (x.exponent == SPECIAL_EXPONENT)
    return 0;
  if (x.exponent == 0)
    x.Normalize();

  const int segment = (x.exponent & 1) << 4 | x.FractionBits(0, 4);
  const auto [base, decrement] = RECIPROCAL_SQRT_ESTIMATE_TABLE[segment];
  // For 4.0 the exponent 1025 is odd, so segment 16 gives 0x3FFA000; the new exponent is 1021 and
  // the result about 0.49991.
  const int estimate = base + decrement * x.FractionBits(4, 11);
  return Assemble((3 * EXPONENT_BIAS - 1 - x.exponent) >> 1, estimate, 26);
}
}  // namespace

double EstimateReciprocal(double value)
{
  return std::bit_cast<double>(ReciprocalBits(Operand(value)));
}

double EstimateReciprocalSqrt(double value)
{
  return std::bit_cast<double>(ReciprocalSqrtBits(Operand(value)));
}
