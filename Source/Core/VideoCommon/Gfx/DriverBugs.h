// The known faults of host graphics drivers. A back end reports its device once, before any
// compiler thread runs; whoever has a workaround asks whether it is needed.

#pragma once

#include <string>

#include "Common/CommonTypes.h"

enum class DriverAPI : u32
{
  OpenGL = 1,
  Vulkan = 2,
  Metal = 4,
};

enum class DriverVendor : u32
{
  Any,
  NVIDIA,
  ATI,
  Intel,
  ARM,
  Qualcomm,
  Imagination,
  Tegra,
  Vivante,
  Mesa,
  Apple,
  Unknown,
};

enum class DriverKind : u32
{
  Any,
  NVIDIA,
  Nouveau,
  AMD,
  MesaRadeon,
  Intel,
  MesaIntel,
  ARM,
  Qualcomm = 9,
  MesaAdreno,
  Imagination,
  Vivante,
  AppleVulkan,
  AppleMetal,
  Unknown,
};

enum class DriverFamily : u32
{
  Any,
  SandyBridge,
  IvyBridge,
};

enum class DriverBug : u32
{
  BrokenUniformBuffers,
  BrokenPinnedMemory,
  PreferBufferSubData,
  BrokenVertexBufferStorage,
  BrokenPrimitiveRestart,
  BrokenMapAndSync,
  BrokenIndexBufferStorage,
  NegatedBooleanCompare,
  BrokenCopyImage,
  BrokenSwapInterval,
  BrokenGeometryShaders,
  MapBoundingBoxBuffer,
  CopyClipDistances,
  BrokenDualSourceBlend,
  IndirectMatrixShiftTemp,
  BrokenBackgroundCompile,
  BrokenMultisampledClear,
  BrokenRenderPassClear,
  BrokenFloatDepthBuffer,
  BrokenReversedDepthRange,
  HostCoherentStagingMemory,
  MaskedTevInputs,
  BrokenSubgroupWithDiscard,
  InvertedHelperInvocation,
  SingleShaderPrecompilerThread,
  OldMacOSFramebufferFetch,
  BrokenDynamicSamplerIndexing,
  StagingLinearImage,
  BrokenDepthClampControl,
};

struct DriverInfo
{
  DriverAPI api = DriverAPI::OpenGL;
  DriverVendor vendor = DriverVendor::Unknown;
  DriverKind driver = DriverKind::Unknown;
  // In the vendor's own encoding: NVIDIA 331.38 is 33138, Mesa 11.1.2 is 1112, the Intel build
  // 10.18.10.3907 is 101810.3907, and Vulkan's driver version stays as it is.
  double version = 0.0;
  DriverFamily family = DriverFamily::Any;
  std::string device_name;
};

// An unknown driver is taken to be the vendor's own.
void InitDriverInfo(DriverAPI api, DriverVendor vendor, DriverKind driver, double version,
                    DriverFamily family, std::string device_name);
const DriverInfo& GetDriverInfo();
bool HasDriverBug(DriverBug bug);
