#include "DiscIO/Titles/SignedBlobReader.h"

namespace IOS::HLE
{
namespace
{
enum class SignatureType : u32
{
  RSA4096 = 0x10000,
  RSA2048 = 0x10001,
  ECC = 0x10002,
};

size_t SignatureSize(SignatureType type)
{
  switch (type)
  {
  case SignatureType::RSA4096:
    return 512;
  case SignatureType::RSA2048:
    return 256;
  case SignatureType::ECC:
    return 60;
  }
  return 0;
}
}  // namespace

std::span<const u8> SignedBlobReader::GetSignatureData() const
{
  const size_t size = SignatureSize(Field<SignatureType>(0));
  if (sizeof(SignatureType) + size > m_bytes.size())
    return {};
  return std::span(m_bytes).subspan(sizeof(SignatureType), size);
}
}  // namespace IOS::HLE
