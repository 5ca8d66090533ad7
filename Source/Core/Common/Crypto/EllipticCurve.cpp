#include "Common/Crypto/EllipticCurve.h"

#include <algorithm>

#include "Common/Crypto/BinaryField.h"
#include "Common/Crypto/Random.h"

namespace
{
constexpr BigNumber GENERATOR_X = {0x00, 0xFA, 0xC9, 0xDF, 0xCB, 0xAC, 0x83, 0x13, 0xBB, 0x21,
                                   0x39, 0xF1, 0xBB, 0x75, 0x5F, 0xEF, 0x65, 0xBC, 0x39, 0x1F,
                                   0x8B, 0x36, 0xF8, 0xF8, 0xEB, 0x73, 0x71, 0xFD, 0x55, 0x8B};
constexpr BigNumber GENERATOR_Y = {0x01, 0x00, 0x6A, 0x08, 0xA4, 0x19, 0x03, 0x35, 0x06, 0x78,
                                   0xE5, 0x85, 0x28, 0xBE, 0xBF, 0x8A, 0x0B, 0xEF, 0xF8, 0x67,
                                   0xA7, 0xCA, 0x36, 0x71, 0x6F, 0x7E, 0x01, 0xF8, 0x10, 0x52};
constexpr BigNumber ORDER = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                             0x00, 0x00, 0x00, 0x00, 0x00, 0x13, 0xE9, 0x74, 0xE7, 0x2F,
                             0x8A, 0x69, 0x22, 0x03, 0x1D, 0x26, 0x03, 0xCF, 0xE0, 0xD7};

// A point of y^2 + xy = x^3 + x^2 + b.
struct Point
{
  FieldElement x;
  FieldElement y;

  bool operator==(const Point&) const = default;
};

constexpr Point AT_INFINITY{};

Point Unpack(const EccPoint& point)
{
  return {FieldElement::FromBytes(point.x), FieldElement::FromBytes(point.y)};
}

EccPoint Pack(const Point& point)
{
  return {point.x.ToBytes(), point.y.ToBytes()};
}

Point Generator()
{
  return Unpack({GENERATOR_X, GENERATOR_Y});
}

Point PointDouble(const Point& p)
{
  if (p.x == FIELD_ZERO)
    return AT_INFINITY;
  const FieldElement slope = FieldDivide(p.y, p.x) + p.x;
  const FieldElement x = FieldSquare(slope) + slope + FIELD_ONE;
  return {x, FieldSquare(p.x) + FieldMultiply(slope, x) + x};
}

Point PointAdd(const Point& p, const Point& q)
{
  if (p == AT_INFINITY)
    return q;
  if (q == AT_INFINITY)
    return p;
  if (p.x == q.x)
    return p.y == q.y ? PointDouble(p) : AT_INFINITY;
  const FieldElement slope = FieldDivide(p.y + q.y, p.x + q.x);
  const FieldElement x = FieldSquare(slope) + slope + p.x + q.x + FIELD_ONE;
  return {x, FieldMultiply(slope, p.x + x) + x + p.y};
}

Point PointMultiply(const BigNumber& scalar, const Point& p)
{
  Point product = AT_INFINITY;
  ForEachBit(scalar, [&](bool bit) {
    product = PointDouble(product);
    if (bit)
      product = PointAdd(product, p);
  });
  return product;
}

BigNumber DigestAsNumber(const SHA1::Hash& digest)
{
  BigNumber number{};
  std::ranges::copy_backward(digest, number.end());
  return number;
}

bool IsValidScalar(const BigNumber& number)
{
  return number != BigNumber{} && number < ORDER;
}

BigNumber DrawNonce()
{
  BigNumber nonce;
  do
  {
    Random::Generate(nonce.data(), nonce.size());
    // The order has 233 bits.
    nonce[0] &= 1;
  } while (!IsValidScalar(nonce));
  return nonce;
}
}  // namespace

EccPoint EccPublicFromPrivate(const EccPrivateKey& key)
{
  return Pack(PointMultiply(key, Generator()));
}

EccPoint EccSharedSecret(const EccPrivateKey& key, const EccPoint& peer)
{
  return Pack(PointMultiply(key, Unpack(peer)));
}

EccSignature EccSign(const EccPrivateKey& key, const SHA1::Hash& digest)
{
  const BigNumber nonce = DrawNonce();
  const BigNumber r = BigReduce(PointMultiply(nonce, Generator()).x.ToBytes(), ORDER);
  const BigNumber sum =
      BigAdd(BigMultiply(r, BigReduce(key, ORDER), ORDER), DigestAsNumber(digest), ORDER);
  return {r, BigMultiply(sum, BigInverse(nonce, ORDER), ORDER)};
}

bool EccVerify(const EccPoint& public_key, const EccSignature& signature, const SHA1::Hash& digest)
{
  if (!IsValidScalar(signature.r) || !IsValidScalar(signature.s))
    return false;
  const BigNumber inverse = BigInverse(signature.s, ORDER);
  const Point point =
      PointAdd(PointMultiply(BigMultiply(signature.r, inverse, ORDER), Unpack(public_key)),
               PointMultiply(BigMultiply(DigestAsNumber(digest), inverse, ORDER), Generator()));
  return BigReduce(point.x.ToBytes(), ORDER) == signature.r;
}
