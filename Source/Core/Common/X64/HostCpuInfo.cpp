#include "Common/X64/HostCpuInfo.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cpuid.h>
#include <immintrin.h>
#include <string_view>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "Common/Register.h"
#include "Common/Text/StringUtil.h"
#include "Common/X64/HostEmulation.h"

[[gnu::init_priority(101)]] HostCpuInfo cpu_info;

namespace
{
constexpr u32 LEAF_VENDOR = 0;
constexpr u32 LEAF_FEATURES = 1;
constexpr u32 LEAF_STRUCTURED_FEATURES = 7;
constexpr u32 LEAF_HIGHEST_EXTENDED = 0x8000'0000;
constexpr u32 LEAF_EXTENDED_FEATURES = 0x8000'0001;
constexpr u32 LEAF_BRAND_FIRST = 0x8000'0002;
constexpr u32 LEAF_BRAND_LAST = 0x8000'0004;

constexpr u64 STATE_SSE_AND_AVX = 0b110;

constexpr u32 FAMILY_INTEL_CORE = 6;
constexpr u32 FAMILY_AMD_ZEN = 0x17;
constexpr std::array<u32, 10> ATOM_MODELS = {0x1C, 0x26, 0x27, 0x35, 0x36,
                                             0x37, 0x4A, 0x4D, 0x5A, 0x5D};

struct Signature : Register32
{
  constexpr u32 Stepping() const { return Bits<0, 4>(); }
  constexpr u32 Model() const { return Bits<16, 4>() * 16 + Bits<4, 4>(); }
  constexpr u32 Family() const { return Bits<8, 4>() + Bits<20, 8>(); }
};

CpuidLeaf ReadHostLeaf(u32 leaf)
{
  CpuidLeaf result;
  __cpuid_count(leaf, 0, result.eax, result.ebx, result.ecx, result.edx);
  return result;
}

[[gnu::target("xsave")]] u64 ReadHostEnabledState()
{
  return _xgetbv(0);
}

void AppendCharacters(std::string& text, std::initializer_list<u32> words)
{
  for (const u32 word : words)
    text.append(std::bit_cast<std::array<char, 4>>(word).data(), 4);
}

HostCpuVendor DecodeVendor(const CpuidLeaf& leaf)
{
  std::string name;
  AppendCharacters(name, {leaf.ebx, leaf.edx, leaf.ecx});
  if (name == "GenuineIntel")
    return HostCpuVendor::Intel;
  return name == "AuthenticAMD" ? HostCpuVendor::AMD : HostCpuVendor::Other;
}

std::string ReadBrand(const CpuidSource& source)
{
  std::string brand;
  for (u32 index = LEAF_BRAND_FIRST; index <= LEAF_BRAND_LAST; ++index)
  {
    const CpuidLeaf leaf = source.read_leaf(index);
    AppendCharacters(brand, {leaf.eax, leaf.ebx, leaf.ecx, leaf.edx});
  }
  TruncateAtNul(brand);
  // The summary is a list separated by commas.
  return ReplaceAll(std::string(StripSpaces(brand)), ",", "_");
}

Signature DecodeFeatures(HostCpuInfo& info, const CpuidSource& source)
{
  const CpuidLeaf leaf = source.read_leaf(LEAF_FEATURES);
  const Signature signature{{leaf.eax}};
  const bool is_intel = info.vendor == HostCpuVendor::Intel;
  const bool is_zen = info.vendor == HostCpuVendor::AMD && signature.Family() >= FAMILY_AMD_ZEN;
  constexpr u32 HYPER_THREADING = 1u << 28;

  info.id_string = fmt::format("{:02X}:{:02X}:{:X}", signature.Family(), signature.Model(),
                               signature.Stepping());
  info.bIntelAtom = is_intel && signature.Family() == FAMILY_INTEL_CORE &&
                    std::ranges::count(ATOM_MODELS, signature.Model()) != 0;
  info.bHyperThreading = (is_intel || is_zen) && (leaf.edx & HYPER_THREADING);
  info.bHostFlushToZero = leaf.edx & bit_SSE;
  info.bSSE3 = leaf.ecx & bit_SSE3;
  info.bSSSE3 = leaf.ecx & bit_SSSE3;
  info.bSSE4_1 = leaf.ecx & bit_SSE4_1;
  info.bSSE4_2 = leaf.ecx & bit_SSE4_2;
  info.bCRC32 = info.bSSE4_2;
  info.bMOVBE = leaf.ecx & bit_MOVBE;
  info.bAES = leaf.ecx & bit_AES;

  // AVX is usable only when the operating system saves the wide registers.
  info.bAVX = (leaf.ecx & bit_AVX) && (leaf.ecx & bit_OSXSAVE) &&
              (source.read_enabled_state() & STATE_SSE_AND_AVX) == STATE_SSE_AND_AVX;
  info.bFMA = info.bAVX && (leaf.ecx & bit_FMA);
  return signature;
}

void DecodeStructuredFeatures(HostCpuInfo& info, const CpuidLeaf& leaf, Signature signature)
{
  const bool slow_bit_operations =
      info.vendor == HostCpuVendor::AMD && signature.Family() == FAMILY_AMD_ZEN;
  info.bBMI1 = leaf.ebx & bit_BMI;
  info.bBMI2 = leaf.ebx & bit_BMI2;
  info.bFastBMI2 = info.bBMI2 && !slow_bit_operations;
  info.bSHA1 = info.bSHA2 = leaf.ebx & bit_SHA;
}

void Decode(HostCpuInfo& info, const CpuidSource& source)
{
  const CpuidLeaf vendor_leaf = source.read_leaf(LEAF_VENDOR);
  info.vendor = DecodeVendor(vendor_leaf);
  if (vendor_leaf.eax >= LEAF_FEATURES)
  {
    const Signature signature = DecodeFeatures(info, source);
    if (vendor_leaf.eax >= LEAF_STRUCTURED_FEATURES)
      DecodeStructuredFeatures(info, source.read_leaf(LEAF_STRUCTURED_FEATURES), signature);
  }

  const u32 highest_extended = source.read_leaf(LEAF_HIGHEST_EXTENDED).eax;
  if (highest_extended >= LEAF_BRAND_LAST)
    info.brand_string = ReadBrand(source);
  if (highest_extended >= LEAF_EXTENDED_FEATURES)
    info.bLZCNT = source.read_leaf(LEAF_EXTENDED_FEATURES).ecx & bit_LZCNT;
}
}  // namespace

HostCpuInfo::HostCpuInfo()
{
  Detect();
}

HostCpuInfo::HostCpuInfo(const CpuidSource& source)
{
  Decode(*this, source);
}

void HostCpuInfo::Detect()
{
  X64::WarnIfHostIsEmulated();
  core_count = std::max(1, s32(std::thread::hardware_concurrency()));
  Decode(*this, {ReadHostLeaf, ReadHostEnabledState});
}

std::string HostCpuInfo::Summarize() const
{
  const std::pair<bool, std::string_view> features[] = {
      {bSSE3, "SSE3"},
      {bSSSE3, "SSSE3"},
      {bSSE4_1, "SSE4.1"},
      {bSSE4_2, "SSE4.2"},
      {bHyperThreading, "HTT"},
      {bAVX, "AVX"},
      {bBMI1, "BMI1"},
      {bBMI2, "BMI2"},
      {bFMA, "FMA"},
      {bMOVBE, "MOVBE"},
      {bAES, "AES"},
      {bCRC32, "CRC32"},
      {bSHA1, "SHA1"},
      {bSHA2, "SHA2"},
  };

  std::string summary = brand_string + ',' + id_string;
  for (const auto& [present, name] : features)
  {
    if (present)
      summary.append(",").append(name);
  }
  return summary;
}
