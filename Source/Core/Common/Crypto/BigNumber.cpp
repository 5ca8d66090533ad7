#include "Common/Crypto/BigNumber.h"

namespace
{
constexpr BigNumber SmallNumber(u8 value)
{
  BigNumber number{};
  number.back() = value;
  return number;
}
}  // namespace

BigNumber BigSubtract(const BigNumber& a, const BigNumber& b)
{
  BigNumber difference;
  int borrow = 0;
  for (size_t i = difference.size(); i-- != 0;)
  {
    const int digit = a[i] - b[i] - borrow;
    difference[i] = u8(digit);
    borrow = digit < 0;
  }
  return difference;
}

BigNumber BigReduce(BigNumber a, const BigNumber& modulus)
{
  while (a >= modulus)
    a = BigSubtract(a, modulus);
  return a;
}

BigNumber BigAdd(const BigNumber& a, const BigNumber& b, const BigNumber& modulus)
{
  BigNumber sum;
  int carry = 0;
  for (size_t i = sum.size(); i-- != 0;)
  {
    const int digit = a[i] + b[i] + carry;
    sum[i] = u8(digit);
    carry = digit >> 8;
  }
  return carry != 0 || sum >= modulus ? BigSubtract(sum, modulus) : sum;
}

BigNumber BigMultiply(const BigNumber& a, const BigNumber& b, const BigNumber& modulus)
{
  BigNumber product{};
  ForEachBit(a, [&](bool bit) {
    product = BigAdd(product, product, modulus);
    if (bit)
      product = BigAdd(product, b, modulus);
  });
  return product;
}

// By Fermat's little theorem, the inverse is the power with the exponent modulus - 2.
BigNumber BigInverse(const BigNumber& a, const BigNumber& modulus)
{
  BigNumber power = SmallNumber(1);
  ForEachBit(BigSubtract(modulus, SmallNumber(2)), [&](bool bit) {
    power = BigMultiply(power, power, modulus);
    if (bit)
      power = BigMultiply(power, a, modulus);
  });
  return power;
}
