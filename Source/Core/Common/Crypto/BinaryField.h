// The field GF(2^233) with the polynomial x^233 + x^74 + 1, over which the console's curve lies.

#pragma once

#include <array>

#include "Common/CommonTypes.h"
#include "Common/Crypto/BigNumber.h"

struct FieldElement
{
  // In stored form, the coefficient of x^0 is the lowest bit of the last byte.
  static FieldElement FromBytes(const BigNumber& bytes);
  BigNumber ToBytes() const;

  bool operator==(const FieldElement&) const = default;

  // The lowest coefficients come first.
  std::array<u64, 4> words{};
};

constexpr FieldElement FIELD_ZERO{};
constexpr FieldElement FIELD_ONE{{1}};

FieldElement operator+(FieldElement a, const FieldElement& b);
FieldElement FieldMultiply(const FieldElement& a, const FieldElement& b);
FieldElement FieldSquare(const FieldElement& a);
// The inverse of 0 is 0.
FieldElement FieldInverse(const FieldElement& a);
FieldElement FieldDivide(const FieldElement& a, const FieldElement& b);
