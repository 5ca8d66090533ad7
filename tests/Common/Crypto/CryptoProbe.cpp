// Answers each input line, an operation and its hexadecimal operands, with one hexadecimal line.
// With --software, the processor's SHA and AES instructions are left unused.

#include <cstring>
#include <iostream>
#include <vector>

#include "Common/Crypto/AES.h"
#include "Common/Crypto/EllipticCurve.h"
#include "Common/Crypto/SHA1.h"
#include "Common/Text/Hex.h"
#include "Common/Text/StringUtil.h"
#include "Common/X64/HostCpuInfo.h"

namespace
{
using Bytes = std::vector<u8>;

// "-" stands for no bytes.
Bytes FromHex(const std::string& text)
{
  Bytes bytes;
  // Needs two digits for each byte, so the single character "-" never enters the loop and gives an
  // empty vector.
  for (size_t i = 0; i + 1 < text.size(); i += 2)
    bytes.push_back(u8(std::stoi(text.substr(i, 2), nullptr, 16)));
  return bytes;
}

template <typename T>
T As(const Bytes& bytes)
{
  // The operand must hold at least sizeof(T) bytes, since that many are copied whatever its
  // length.
  T value;
  std::memcpy(static_cast<void*>(&value), bytes.data(), sizeof(T));
  return value;
}

// Prints the object's bytes as they lie in memory. An array binds by reference, so next_iv gives
// all its bytes and not a pointer's.
std::string Hex(const auto& value)
{
  return HexOfBytes({reinterpret_cast<const u8*>(&value), sizeof(value)});
}

// Works in place, and appends the vector that continues the stream.
std::string Cipher(const std::string& operation, const Bytes& key, const Bytes& iv, Bytes data)
{
  u8 next_iv[AES::BLOCK_SIZE];
  const u8* first_iv = iv.empty() ? nullptr : iv.data();
  // This answer is the data alone; the other two operations add next_iv behind it.
  if (operation == "ofb")
  {
    AES::CryptOFB(key.data(), first_iv, next_iv, data.data(), data.data(), data.size());
    return HexOfBytes(data);
  }
  // Any operation not matched earlier, in Answer or above, ends up as a decryption.
  const auto create =
      operation == "encrypt" ? AES::CreateEncryptContext : AES::CreateDecryptContext;
  create(key.data())->Crypt(first_iv, next_iv, data.data(), data.data(), data.size());
  return HexOfBytes(data) + Hex(next_iv);
}

std::string Answer(const std::string& operation, const std::vector<Bytes>& in)
{
  if (operation == "digest")
    return SHA1::DigestToString(SHA1::Digest(in[0]));
  // Feeds each operand to one context in turn, so the answer can be compared with the digest of
  // the joined bytes.
  if (operation == "pieces")
  {
    const auto context = SHA1::CreateContext();
    for (const Bytes& piece : in)
      context->Update(piece);
    return Hex(context->Finish());
  }
  if (SHA1::Hash mac; operation == "hmac")
    return HMACSHA1(in[0], in[1], &mac) ? Hex(mac) : "failed";
  if (operation == "public")
    return Hex(EccPublicFromPrivate(As<EccPrivateKey>(in[0])));
  if (operation == "shared")
    return Hex(EccSharedSecret(As<EccPrivateKey>(in[0]), As<EccPoint>(in[1])));
  if (operation == "sign")
    return Hex(EccSign(As<EccPrivateKey>(in[0]), As<SHA1::Hash>(in[1])));
  if (operation == "verify")
    return Hex(EccVerify(As<EccPoint>(in[0]), As<EccSignature>(in[1]), As<SHA1::Hash>(in[2])));
  return Cipher(operation, in[0], in[1], in[2]);
}
}  // namespace

int main(int argc, char** argv)
{
  // Has to come before the first context is created, as the flags decide which implementation is
  // chosen.
  if (argc > 1 && std::string_view(argv[1]) == "--software")
    cpu_info.bSHA1 = cpu_info.bAES = false;

  for (std::string line; std::getline(std::cin, line);)
  {
    // Operands are found by position, so an absent vector must still be written as "-" to keep the
    // data third.
    const std::vector<std::string> words = SplitString(line, ' ');
    std::vector<Bytes> operands;
    for (size_t i = 1; i < words.size(); ++i)
      operands.push_back(FromHex(words[i]));
    std::cout << Answer(words[0], operands) << '\n';
  }
}
