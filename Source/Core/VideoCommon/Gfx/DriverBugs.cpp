/*
 * Works out in advance which driver bugs apply to the host, and answers later queries from a bit
 * mask. InitDriverInfo fills in a missing driver where it can, stores the description and tests it
 * against each row of KNOWN_BUGS; a matching row sets the bit of its bug in s_bugs. HasDriverBug
 * only tests that bit, so InitDriverInfo has to run first: until then no bug is reported.
 */
#include "VideoCommon/Gfx/DriverBugs.h"

#include <limits>
#include <utility>

namespace
{
enum class System
{
  // A wildcard for the rows of the table; HOST_SYSTEM never has this value.
  Any,
  Windows,
  Linux,
  MacOS,
  Android,
};

#ifdef _WIN32
constexpr System HOST_SYSTEM = System::Windows;
#else
constexpr System HOST_SYSTEM = System::Linux;
#endif

// Infinite limits need no special case in AppliesTo: every finite version is at least minus
// infinity and below infinity.
constexpr double UNBOUNDED = std::numeric_limits<double>::infinity();

// One row of the table: a bug and the conditions under which it is present. A bug may have several
// rows, and one match is enough. The rows are filled in by position, so the fields cannot be
// reordered without rewriting the table.
struct DriverBugEntry
{
  // All conditions must hold. The API has no wildcard, so a bug seen under two APIs needs a row
  // for each, as MaskedTevInputs has. The version range includes its start but not its end: with
  // 900 and 916, version 915 matches and 916 does not.
  bool AppliesTo(const DriverInfo& info) const
  {
    return api == info.api && (system == System::Any || system == HOST_SYSTEM) &&
           (vendor == DriverVendor::Any || vendor == info.vendor) &&
           (driver == DriverKind::Any || driver == info.driver) &&
           (family == DriverFamily::Any || family == info.family) &&
           info.version >= first_version && info.version < fixed_version;
  }

  DriverBug bug;
  DriverAPI api;
  System system;
  DriverVendor vendor;
  DriverKind driver;
  // The defaults from here on let a row end after its driver, which then covers all families and
  // versions. A row with a version range must write out the family, because it comes first.
  DriverFamily family = DriverFamily::Any;
  // Versions are compared as plain numbers, so the part after the point counts as a decimal
  // fraction. In the row from 101810.3907 to 101810.3960, 101810.3950 matches, while 101810.4 lies
  // above the range.
  double first_version = -UNBOUNDED;
  double fixed_version = UNBOUNDED;
};

using enum DriverBug;
using enum DriverAPI;
using OS = System;
using V = DriverVendor;
using D = DriverKind;
using F = DriverFamily;

// clang-format off
constexpr DriverBugEntry KNOWN_BUGS[] = {
    {PreferBufferSubData,           OpenGL, OS::Any,     V::Qualcomm,    D::Qualcomm},
    {NegatedBooleanCompare,         OpenGL, OS::Any,     V::Qualcomm,    D::Qualcomm},
    {PreferBufferSubData,           OpenGL, OS::Any,     V::ARM,         D::ARM},
    {BrokenSwapInterval,            OpenGL, OS::Any,     V::ARM,         D::ARM},
    {PreferBufferSubData,           OpenGL, OS::Any,     V::Imagination, D::Imagination},
    {BrokenUniformBuffers,          OpenGL, OS::Any,     V::Mesa,        D::Nouveau,
     F::Any, 900, 916},
    {BrokenUniformBuffers,          OpenGL, OS::Any,     V::Mesa,        D::MesaRadeon,
     F::Any, 900, 913},
    {BrokenGeometryShaders,         OpenGL, OS::Any,     V::Mesa,        D::MesaRadeon,
     F::Any, -UNBOUNDED, 1112},
    {BrokenGeometryShaders,         OpenGL, OS::Any,     V::Mesa,        D::MesaIntel,
     F::SandyBridge, -UNBOUNDED, 1120},
    {BrokenUniformBuffers,          OpenGL, OS::Any,     V::Mesa,        D::MesaIntel,
     F::Any, 900, 920},
    {BrokenCopyImage,               OpenGL, OS::Any,     V::Mesa,        D::Any,
     F::Any, -UNBOUNDED, 1064},
    {BrokenPinnedMemory,            OpenGL, OS::Linux,   V::ATI,         D::AMD},
    {BrokenPinnedMemory,            OpenGL, OS::Any,     V::Mesa,        D::MesaRadeon},
    {BrokenVertexBufferStorage,     OpenGL, OS::Linux,   V::NVIDIA,      D::NVIDIA,
     F::Any, -UNBOUNDED, 33138},
    {BrokenPrimitiveRestart,        OpenGL, OS::MacOS,   V::Intel,       D::Intel,
     F::SandyBridge},
    {BrokenMapAndSync,              OpenGL, OS::Windows, V::NVIDIA,      D::NVIDIA},
    {BrokenMapAndSync,              OpenGL, OS::Linux,   V::NVIDIA,      D::NVIDIA},
    {BrokenMapAndSync,              OpenGL, OS::Any,     V::ARM,         D::ARM},
    {BrokenIndexBufferStorage,      OpenGL, OS::Windows, V::Intel,       D::Intel,
     F::Any, 101810.3907, 101810.3960},
    {MapBoundingBoxBuffer,          OpenGL, OS::Any,     V::ATI,         D::AMD},
    {CopyClipDistances,             OpenGL, OS::Any,     V::Mesa,        D::MesaIntel},
    {BrokenDualSourceBlend,         OpenGL, OS::Windows, V::ATI,         D::AMD},
    {BrokenDualSourceBlend,         OpenGL, OS::MacOS,   V::Intel,       D::Intel},
    {BrokenDualSourceBlend,         Vulkan, OS::MacOS,   V::Intel,       D::AppleVulkan},
    {BrokenDualSourceBlend,         Metal,  OS::MacOS,   V::Intel,       D::AppleMetal},
    {IndirectMatrixShiftTemp,       OpenGL, OS::Any,     V::Imagination, D::Imagination,
     F::Any, -UNBOUNDED, 108.4693462},
    {BrokenPrimitiveRestart,        Vulkan, OS::Windows, V::ATI,         D::AMD},
    {BrokenPrimitiveRestart,        Vulkan, OS::Any,     V::ARM,         D::ARM},
    {BrokenBackgroundCompile,       OpenGL, OS::Linux,   V::Mesa,        D::MesaIntel},
    {BrokenBackgroundCompile,       OpenGL, OS::Linux,   V::Mesa,        D::Nouveau},
    {BrokenMultisampledClear,       Vulkan, OS::Any,     V::NVIDIA,      D::NVIDIA},
    {BrokenRenderPassClear,         Vulkan, OS::Any,     V::Imagination, D::Imagination},
    {BrokenFloatDepthBuffer,        Vulkan, OS::Any,     V::Qualcomm,    D::Qualcomm},
    {BrokenReversedDepthRange,      Vulkan, OS::Any,     V::Mesa,        D::MesaIntel},
    {BrokenReversedDepthRange,      Vulkan, OS::Any,     V::Qualcomm,    D::Qualcomm},
    {BrokenReversedDepthRange,      Vulkan, OS::MacOS,   V::Any,         D::AppleVulkan},
    {BrokenReversedDepthRange,      Metal,  OS::MacOS,   V::Any,         D::AppleMetal},
    {HostCoherentStagingMemory,     Vulkan, OS::Any,     V::ARM,         D::ARM},
    {HostCoherentStagingMemory,     Vulkan, OS::Any,     V::Qualcomm,    D::Qualcomm},
    {MaskedTevInputs,               OpenGL, OS::Any,     V::ARM,         D::ARM},
    {MaskedTevInputs,               Vulkan, OS::Any,     V::ARM,         D::ARM},
    {InvertedHelperInvocation,      Vulkan, OS::MacOS,   V::ATI,         D::AppleVulkan},
    {InvertedHelperInvocation,      Metal,  OS::MacOS,   V::ATI,         D::AppleMetal},
    {BrokenSubgroupWithDiscard,     Vulkan, OS::MacOS,   V::Intel,       D::AppleVulkan},
    {BrokenSubgroupWithDiscard,     Metal,  OS::MacOS,   V::Intel,       D::AppleMetal},
    {SingleShaderPrecompilerThread, OpenGL, OS::Android, V::Any,         D::Any},
    {SingleShaderPrecompilerThread, Vulkan, OS::Android, V::Any,         D::Any},
    {BrokenPrimitiveRestart,        OpenGL, OS::Any,     V::Qualcomm,    D::Qualcomm},
    {BrokenPrimitiveRestart,        Vulkan, OS::Any,     V::Qualcomm,    D::Qualcomm},
    {OldMacOSFramebufferFetch,      Vulkan, OS::MacOS,   V::Apple,       D::AppleVulkan,
     F::Any, 1100, 1400},
    {OldMacOSFramebufferFetch,      Metal,  OS::MacOS,   V::Apple,       D::AppleMetal,
     F::Any, 1100, 1400},
    {BrokenDynamicSamplerIndexing,  Vulkan, OS::MacOS,   V::Intel,       D::AppleVulkan},
    {BrokenDynamicSamplerIndexing,  Metal,  OS::MacOS,   V::Intel,       D::AppleMetal},
    {StagingLinearImage,            Vulkan, OS::Android, V::Qualcomm,    D::Qualcomm},
    {BrokenDepthClampControl,       Vulkan, OS::Any,     V::ATI,         D::AMD},
};
// clang-format on

DriverInfo s_info;
// One bit for each DriverBug.
u64 s_bugs = 0;

constexpr u64 BitOf(DriverBug bug)
{
  // The shift is done in 64 bits, so that bugs numbered 32 and up have a bit too. The enum's
  // values must stay below 64.
  return u64{1} << u32(bug);
}

// Vendors that are not listed give Unknown, which matches only rows with D::Any, so for them the
// caller has to name the driver if the other rows are to apply.
DriverKind GetVendorsOwnDriver(DriverVendor vendor)
{
  switch (vendor)
  {
  case DriverVendor::NVIDIA:
  case DriverVendor::Tegra:
    return DriverKind::NVIDIA;
  case DriverVendor::ATI:
    return DriverKind::AMD;
  case DriverVendor::Intel:
    return DriverKind::Intel;
  case DriverVendor::Imagination:
    return DriverKind::Imagination;
  case DriverVendor::Vivante:
    return DriverKind::Vivante;
  default:
    return DriverKind::Unknown;
  }
}
}  // namespace

void InitDriverInfo(DriverAPI api, DriverVendor vendor, DriverKind driver, double version,
                    DriverFamily family, std::string device_name)
{
  // This has to come before the search, as most rows ask for a certain driver. On Windows, OpenGL
  // with vendor ATI and an unknown driver becomes DriverKind::AMD, which sets the bits of
  // MapBoundingBoxBuffer and BrokenDualSourceBlend.
  if (driver == DriverKind::Unknown)
    driver = GetVendorsOwnDriver(vendor);
  s_info = {api, vendor, driver, version, family, std::move(device_name)};

  // Starting from zero lets a later call for another API or device drop the bugs found by an
  // earlier one.
  s_bugs = 0;
  for (const DriverBugEntry& entry : KNOWN_BUGS)
  {
    if (entry.AppliesTo(s_info))
      s_bugs |= BitOf(entry.bug);
  }
}

const DriverInfo& GetDriverInfo()
{
  // The driver in here is the one InitDriverInfo settled on, which may differ from the one it was
  // passed. A later call changes the contents behind the reference.
  return s_info;
}

bool HasDriverBug(DriverBug bug)
{
  return (s_bugs & BitOf(bug)) != 0;
}
