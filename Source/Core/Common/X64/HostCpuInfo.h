// What the host processor is and which instruction-set extensions it has. Code generators and
// SIMD paths choose their instruction forms from `cpu_info`.

#pragma once

#include <functional>
#include <string>

#include "Common/CommonTypes.h"

enum class HostCpuVendor : u32
{
  Intel = 0,
  AMD = 1,
  Other = 3,
};

struct CpuidLeaf
{
  u32 eax = 0;
  u32 ebx = 0;
  u32 ecx = 0;
  u32 edx = 0;
};

// A processor's answers to CPUID (subleaf 0) and to XGETBV (register 0).
struct CpuidSource
{
  std::function<CpuidLeaf(u32 leaf)> read_leaf;
  std::function<u64()> read_enabled_state;
};

struct HostCpuInfo
{
  HostCpuInfo();
  explicit HostCpuInfo(const CpuidSource& source);

  void Detect();
  std::string Summarize() const;

  HostCpuVendor vendor = HostCpuVendor::Other;
  std::string id_string;
  std::string brand_string;
  bool bHyperThreading = false;
  s32 core_count = 1;

  bool bSSE3 = false;
  bool bSSSE3 = false;
  bool bSSE4_1 = false;
  bool bSSE4_2 = false;
  bool bLZCNT = false;
  bool bAVX = false;
  bool bBMI1 = false;
  bool bBMI2 = false;
  // PDEP and PEXT are present and not microcoded.
  bool bFastBMI2 = false;
  bool bFMA = false;
  bool bAES = false;
  bool bMOVBE = false;
  bool bHostFlushToZero = false;
  bool bIntelAtom = false;
  bool bCRC32 = false;
  bool bSHA1 = false;
  bool bSHA2 = false;
};

// Filled before every ordinary static initialiser runs. Only tests change it afterwards, to reach
// the paths of lesser processors.
extern HostCpuInfo cpu_info;
