#include <array>
#include <bit>
#include <cstring>
#include <string_view>

#include <gtest/gtest.h>

#include "Common/X64/HostCpuInfo.h"

namespace
{
// A processor that claims every extension.
HostCpuInfo Imagine(std::string_view vendor, u32 signature, u64 enabled_state = 7)
{
  const auto read_leaf = [=](u32 leaf) -> CpuidLeaf {
    constexpr char BRAND[48] = "  Fast, and  cheap  ";
    std::array<u32, 4> text{};
    if (leaf == 0)
    {
      std::memcpy(text.data(), vendor.data(), vendor.size());
      return {7, text[0], text[2], text[1]};
    }
    if (leaf >= 0x8000'0002)
    {
      std::memcpy(text.data(), BRAND + (leaf - 0x8000'0002) * 16, 16);
      return std::bit_cast<CpuidLeaf>(text);
    }
    return {leaf == 1 ? signature : 0x8000'0004, ~0u, ~0u, ~0u};
  };
  return HostCpuInfo({read_leaf, [=] { return enabled_state; }});
}

const bool s_ready_for_static_initialisers = !cpu_info.id_string.empty();
}  // namespace

TEST(HostCpuInfo, AgreesWithTheCompilersRuntime)
{
  EXPECT_TRUE(s_ready_for_static_initialisers);
  EXPECT_EQ(cpu_info.vendor == HostCpuVendor::AMD, __builtin_cpu_is("amd") != 0);
  EXPECT_EQ(cpu_info.bSSE4_1, __builtin_cpu_supports("sse4.1") != 0);
  EXPECT_EQ(cpu_info.bAVX, __builtin_cpu_supports("avx") != 0);
  EXPECT_EQ(cpu_info.bFMA, __builtin_cpu_supports("fma") != 0);
  EXPECT_EQ(cpu_info.bBMI2, __builtin_cpu_supports("bmi2") != 0);
  EXPECT_EQ(cpu_info.bLZCNT, __builtin_cpu_supports("lzcnt") != 0);
  EXPECT_EQ(cpu_info.bMOVBE, __builtin_cpu_supports("movbe") != 0);
}

TEST(HostCpuInfo, QuirksFollowVendorAndModel)
{
  const struct
  {
    const char* vendor;
    u32 signature;
    const char* id;
    bool hyper_threading, fast_bmi2, atom;
  } cases[] = {
      {"AuthenticAMD", 0x0070'0F01, "16:00:1", false, true, false},
      {"AuthenticAMD", 0x0087'0F10, "17:71:0", true, false, false},
      {"AuthenticAMD", 0x00A2'0F12, "19:21:2", true, true, false},
      {"GenuineIntel", 0x0005'06D1, "06:5D:1", true, true, true},
      {"GenuineIntel", 0x0005'06CA, "06:5C:A", true, true, false},
      {"Imaginary", 0x0005'06D1, "06:5D:1", false, true, false},
  };
  for (const auto& c : cases)
  {
    const HostCpuInfo info = Imagine(c.vendor, c.signature);
    EXPECT_EQ(info.id_string, c.id);
    EXPECT_EQ(std::tie(info.bHyperThreading, info.bFastBMI2, info.bIntelAtom),
              std::tie(c.hyper_threading, c.fast_bmi2, c.atom))
        << c.vendor << ' ' << c.id;
  }
}

TEST(HostCpuInfo, AVXNeedsTheOperatingSystem)
{
  EXPECT_EQ(Imagine("GenuineIntel", 0x600, 3).Summarize(),
            "Fast_ and  cheap,06:00:0,SSE3,SSSE3,SSE4.1,SSE4.2,HTT,BMI1,BMI2,MOVBE,AES,CRC32,SHA1,"
            "SHA2");
}
