// The Wii's public-key operations on the curve sect233r1: key agreement and ECDSA over SHA-1.

#pragma once

#include "Common/Crypto/BigNumber.h"
#include "Common/Crypto/SHA1.h"

using EccPrivateKey = BigNumber;

// All zeros stand for the point at infinity.
struct EccPoint
{
  BigNumber x{};
  BigNumber y{};

  bool operator==(const EccPoint&) const = default;
};
static_assert(sizeof(EccPoint) == 60);

struct EccSignature
{
  BigNumber r{};
  BigNumber s{};
};
static_assert(sizeof(EccSignature) == 60);

EccPoint EccPublicFromPrivate(const EccPrivateKey& key);
EccPoint EccSharedSecret(const EccPrivateKey& key, const EccPoint& peer);
EccSignature EccSign(const EccPrivateKey& key, const SHA1::Hash& digest);
bool EccVerify(const EccPoint& public_key, const EccSignature& signature, const SHA1::Hash& digest);
