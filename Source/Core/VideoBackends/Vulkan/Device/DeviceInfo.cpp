/*
 * Collects a device's properties into one structure and derives from it the driver's identity and
 * the abilities that the video core may use. Read does the querying, asking for newer properties
 * only where the API version has them. DetectDriver turns the result into a vendor and a kind for
 * the table of driver bugs. FillBackendInfoDefaults overwrites nearly the whole BackendInfo, so it
 * must run before the other fill functions, and FillBackendInfoFeatures needs DetectDriver to have
 * run, since it asks about bugs.
 */
#include "VideoBackends/Vulkan/Device/DeviceInfo.h"

#include <algorithm>

#include "Common/Alert.h"
#include "VideoCommon/BackendInfo.h"
#include "VideoCommon/Gfx/DriverBugs.h"

namespace Vulkan
{
namespace
{
// Pointers to members, so that Read can copy just these in a loop. A feature that is not listed
// stays off in VulkanDeviceInfo and is then not enabled on the logical device either; code that
// begins to use one must add it here.
constexpr VkBool32 VkPhysicalDeviceFeatures::*USED_FEATURES[] = {
    &VkPhysicalDeviceFeatures::dualSrcBlend,
    &VkPhysicalDeviceFeatures::geometryShader,
    &VkPhysicalDeviceFeatures::samplerAnisotropy,
    &VkPhysicalDeviceFeatures::logicOp,
    &VkPhysicalDeviceFeatures::fragmentStoresAndAtomics,
    &VkPhysicalDeviceFeatures::sampleRateShading,
    &VkPhysicalDeviceFeatures::largePoints,
    &VkPhysicalDeviceFeatures::shaderStorageImageMultisample,
    &VkPhysicalDeviceFeatures::shaderTessellationAndGeometryPointSize,
    &VkPhysicalDeviceFeatures::occlusionQueryPrecise,
    &VkPhysicalDeviceFeatures::shaderClipDistance,
    &VkPhysicalDeviceFeatures::depthClamp,
    &VkPhysicalDeviceFeatures::textureCompressionBC,
};

constexpr VkSubgroupFeatureFlags USED_SUBGROUP_OPERATIONS =
    VK_SUBGROUP_FEATURE_BASIC_BIT | VK_SUBGROUP_FEATURE_ARITHMETIC_BIT |
    VK_SUBGROUP_FEATURE_BALLOT_BIT | VK_SUBGROUP_FEATURE_SHUFFLE_BIT;

// An upload must start at a whole block of its format.
constexpr VkDeviceSize LARGEST_BLOCK_BYTES = 16;

// Newer than the Vulkan headers.
constexpr u32 DRIVER_ID_MESA_HONEYKRISP = 26;

struct Driver
{
  DriverVendor vendor;
  DriverKind kind;
};

// Drivers without a kind of their own keep Unknown and are told apart from others only by the Mesa
// vendor.
struct MesaDriver
{
  u32 id;
  DriverKind kind = DriverKind::Unknown;
};

constexpr MesaDriver MESA_DRIVERS[] = {
    {VK_DRIVER_ID_MESA_RADV, DriverKind::MesaRadeon},
    {VK_DRIVER_ID_INTEL_OPEN_SOURCE_MESA, DriverKind::MesaIntel},
    {VK_DRIVER_ID_MESA_TURNIP, DriverKind::MesaAdreno},
    {VK_DRIVER_ID_MESA_NVK, DriverKind::Nouveau},
    {VK_DRIVER_ID_MESA_LLVMPIPE},
    {VK_DRIVER_ID_MESA_V3DV},
    {VK_DRIVER_ID_MESA_PANVK},
    {VK_DRIVER_ID_MESA_VENUS},
    {VK_DRIVER_ID_MESA_DOZEN},
    {VK_DRIVER_ID_IMAGINATION_OPEN_SOURCE_MESA},
    {DRIVER_ID_MESA_HONEYKRISP},
};

// A vendor is known by one of its PCI IDs or by a word in the device's name.
struct VendorSign
{
  bool Matches(const VulkanDeviceInfo& device) const
  {
    // Rows with a single ID have 0 in the second place, so a device that reports 0 would match the
    // first of them without the test. A null word switches the search by name off.
    return (device.vendorID != 0 && std::ranges::count(ids, device.vendorID) != 0) ||
           (word && device.deviceName.contains(word));
  }

  std::array<u32, 2> ids;
  const char* word;
  Driver driver;
};

// The first match wins. A device called "Apple M1" whose ID is in no row gets past the others and
// is caught by its name in the last one.
constexpr VendorSign VENDOR_SIGNS[] = {
    {{0x10DE}, nullptr, {DriverVendor::NVIDIA, DriverKind::NVIDIA}},
    {{0x1002, 0x1022}, "AMD", {DriverVendor::ATI, DriverKind::AMD}},
    {{0x8086, 0x8087}, "Intel", {DriverVendor::Intel, DriverKind::Intel}},
    {{0x5143}, "Adreno", {DriverVendor::Qualcomm, DriverKind::Qualcomm}},
    {{0x13B6}, "Mali", {DriverVendor::ARM, DriverKind::ARM}},
    {{0x1010}, "PowerVR", {DriverVendor::Imagination, DriverKind::Imagination}},
    {{}, "Apple", {DriverVendor::Apple, DriverKind::AppleVulkan}},
};

// The driver ID is tried first, since it names the driver itself, while the vendor signs only tell
// whose hardware it is. The same Intel GPU is Mesa with the one driver and Intel with another.
Driver IdentifyDriver(const VulkanDeviceInfo& device)
{
  for (const MesaDriver& mesa : MESA_DRIVERS)
  {
    if (mesa.id == device.driverID)
      return {DriverVendor::Mesa, mesa.kind};
  }

  for (const VendorSign& sign : VENDOR_SIGNS)
  {
    if (!sign.Matches(device))
      continue;
    // Before Vulkan 1.2 there is no driver ID to find RADV by, but its device names contain the
    // word.
    if (sign.driver.vendor == DriverVendor::ATI && device.deviceName.contains("RADV"))
      return {DriverVendor::Mesa, DriverKind::MesaRadeon};
    return sign.driver;
  }

  LOG_WARNING(Video, "Unknown Vulkan driver vendor, please report it to us.");
  LOG_WARNING(Video, "Vendor ID: {:#X}, Device Name: {}", device.vendorID, device.deviceName);
  return {DriverVendor::Unknown, DriverKind::Unknown};
}

// Needs Vulkan 1.1, which the caller checks.
void ReadLaterProperties(VkPhysicalDevice gpu, VulkanDeviceInfo& device)
{
  VkPhysicalDeviceSubgroupProperties subgroup = {
      .sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_SUBGROUP_PROPERTIES,
  };
  VkPhysicalDeviceDriverProperties driver = {
      .sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_DRIVER_PROPERTIES,
      .pNext = &subgroup,
  };
  // The driver structure is core only from 1.2 on. A 1.2 device gets the chain properties, driver,
  // subgroup; a 1.1 device gets properties, subgroup, and its driver ID stays 0 from the
  // initialization.
  VkPhysicalDeviceProperties2 properties = {
      .sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2,
      .pNext = device.apiVersion >= VK_API_VERSION_1_2 ? static_cast<void*>(&driver) : &subgroup,
  };
  vkGetPhysicalDeviceProperties2(gpu, &properties);

  device.driverID = driver.driverID;
  device.subgroupSize = subgroup.subgroupSize;
  // All four kinds of operation must be there, and usable in fragment shaders; three of them count
  // as no support.
  device.shaderSubgroupOperations =
      (subgroup.supportedOperations & USED_SUBGROUP_OPERATIONS) == USED_SUBGROUP_OPERATIONS &&
      (subgroup.supportedStages & VK_SHADER_STAGE_FRAGMENT_BIT);
}

VkSampleCountFlags GetSampleCounts(VkPhysicalDevice gpu, VkFormat format, VkImageUsageFlags usage)
{
  // A combination that the device does not support yields no sample counts, which leaves
  // FillBackendInfoMultisampleModes with one sample only.
  VkImageFormatProperties properties = {};
  vkGetPhysicalDeviceImageFormatProperties(gpu, format, VK_IMAGE_TYPE_2D, VK_IMAGE_TILING_OPTIMAL,
                                           usage, 0, &properties);
  return properties.sampleCounts;
}
}  // namespace

VulkanDeviceInfo VulkanDeviceInfo::Read(VkPhysicalDevice gpu)
{
  VkPhysicalDeviceProperties properties;
  vkGetPhysicalDeviceProperties(gpu, &properties);
  const VkPhysicalDeviceLimits& limits = properties.limits;

  // Without the entry point for the newer queries the device is treated as Vulkan 1.0, which keeps
  // ReadLaterProperties from calling a null pointer. The uniform alignment is at least 1, so that
  // it can be used for rounding. For uploads a limit of 1 becomes 16, while 64 stays 64; as both
  // values are powers of two, the larger is a multiple of the smaller and satisfies both.
  VulkanDeviceInfo device = {
      .deviceName = properties.deviceName,
      .pipelineCacheUUID = std::to_array(properties.pipelineCacheUUID),
      .apiVersion = vkGetPhysicalDeviceProperties2 ? properties.apiVersion : VK_API_VERSION_1_0,
      .driverVersion = properties.driverVersion,
      .vendorID = properties.vendorID,
      .deviceID = properties.deviceID,
      .limits = limits,
      .uniformBufferAlignment = std::max(u32(limits.minUniformBufferOffsetAlignment), 1u),
      .textureUploadAlignment =
          u32(std::max(limits.optimalBufferCopyOffsetAlignment, LARGEST_BLOCK_BYTES)),
  };
  if (device.apiVersion >= VK_API_VERSION_1_1)
    ReadLaterProperties(gpu, device);

  VkPhysicalDeviceFeatures features;
  vkGetPhysicalDeviceFeatures(gpu, &features);
  // Everything outside the list keeps the zero that it was initialized with.
  for (const auto feature : USED_FEATURES)
    device.features.*feature = features.*feature != VK_FALSE;
  return device;
}

void DetectDriver(const VulkanDeviceInfo& device)
{
  Driver driver = IdentifyDriver(device);
  // Only the kind changes. An AMD GPU under MoltenVK is still of vendor ATI, but its kind is
  // AppleVulkan.
  if (device.driverID == VK_DRIVER_ID_MOLTENVK)
    driver.kind = DriverKind::AppleVulkan;
  InitDriverInfo(DriverAPI::Vulkan, driver.vendor, driver.kind, device.driverVersion,
                 DriverFamily::Any, device.deviceName);
}

void FillBackendInfoDefaults(BackendInfo& info)
{
  // The new value is built before the assignment, so DisplayName is still the old one when it is
  // read. Members not named here fall back to their defaults, including the adapter list and
  // whatever instance creation has set.
  info = {
      .api_type = APIType::Vulkan,
      .DisplayName = info.DisplayName,
      .bSupportsPrimitiveRestart = true,
      .bSupportsComputeShaders = true,
      .bSupportsEarlyZ = true,
      .bSupportsPostProcessing = true,
      .bSupportsPaletteConversion = true,
      .bSupportsClipControl = true,
      .bSupportsReversedDepthRange = true,
      .bSupportsGPUTextureDecoding = true,
      .bSupportsCopyToVRAM = true,
      .bSupportsBitfield = true,
      .bSupportsDynamicSamplerIndexing = true,
      .bSupportsBackgroundCompiling = true,
      .bSupportsPartialDepthCopies = true,
      .bSupportsShaderBinaries = true,
      .bSupportsCoarseDerivatives = true,
      .bSupportsTextureQueryLevels = true,
      .bSupportsPartialMultisampleResolve = true,
      .bSupportsDynamicVertexLoader = true,
      .bSupportsVSLinePointExpand = true,
  };
}

void FillBackendInfoAdapters(BackendInfo& info, std::span<const VkPhysicalDevice> gpus)
{
  // An adapter's index in this list is the index of its device in gpus, so the order must be kept.
  info.Adapters.clear();
  for (const VkPhysicalDevice gpu : gpus)
  {
    VkPhysicalDeviceProperties properties;
    vkGetPhysicalDeviceProperties(gpu, &properties);
    info.Adapters.push_back(properties.deviceName);
  }
}

void FillBackendInfoFeatures(BackendInfo& info, const VulkanDeviceInfo& device)
{
  const VkPhysicalDeviceFeatures& features = device.features;
  const auto [smallest_point, largest_point] = device.limits.pointSizeRange;

  info.MaxTextureSize = device.limits.maxImageDimension2D;
  info.bSupportsDualSourceBlend = features.dualSrcBlend;
  // The geometry shaders pass the point size on.
  info.bSupportsGeometryShaders =
      features.geometryShader && features.shaderTessellationAndGeometryPointSize;
  info.bSupportsGSInstancing = info.bSupportsGeometryShaders;
  info.bSupportsBBox = features.fragmentStoresAndAtomics;
  info.bSupportsFragmentStoresAndAtomics = features.fragmentStoresAndAtomics;
  info.bSupportsSSAA = features.sampleRateShading;
  info.bSupportsDepthClamp = features.depthClamp && features.shaderClipDistance;
  info.bSupportsLogicOps = features.logicOp;
  info.bSupportsS3TCTextures = features.textureCompressionBC;
  info.bSupportsBPTCTextures = features.textureCompressionBC;
  // The device must cover point sizes from 1 to 16. A range of 1 to 8 is refused even if the
  // feature is there.
  info.bSupportsLargePoints = features.largePoints && smallest_point <= 1 && largest_point >= 16;
  info.bSupportsLodBiasInSampler = device.driverID != VK_DRIVER_ID_MOLTENVK;

  // These three replace the optimistic values from FillBackendInfoDefaults, now that the driver is
  // known.
  info.bSupportsPrimitiveRestart = !HasDriverBug(DriverBug::BrokenPrimitiveRestart);
  info.bSupportsReversedDepthRange = !HasDriverBug(DriverBug::BrokenReversedDepthRange);
  info.bSupportsDynamicSamplerIndexing = !HasDriverBug(DriverBug::BrokenDynamicSamplerIndexing);

  // Only warns; the back end remains usable.
  if (HasDriverBug(DriverBug::OldMacOSFramebufferFetch))
  {
    ALERT_WARNING("You are attempting to use the Vulkan backend on an unsupported operating "
                  "system. To prevent visual glitches and artifacts, please use the Metal backend "
                  "or update to macOS Sonoma 14 or newer.");
  }
}

void FillBackendInfoMultisampleModes(BackendInfo& info, VkPhysicalDevice gpu,
                                     const VulkanDeviceInfo& device)
{
  // A count is offered only if all four sources allow it. If three give 1, 2, 4 and 8 (binary
  // 1111) and one gives 1, 2 and 4 (0111), the result is 0111 and the modes are 1, 2 and 4.
  const VkSampleCountFlags counts =
      device.limits.framebufferColorSampleCounts & device.limits.framebufferDepthSampleCounts &
      GetSampleCounts(gpu, VK_FORMAT_R8G8B8A8_UNORM, VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT) &
      GetSampleCounts(gpu, VK_FORMAT_D32_SFLOAT, VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT);

  // The flag of a sample count is the count itself.
  info.AAModes = {1};
  // Doubling visits 2, 4, 8, 16, 32 and 64, so the modes come out in rising order. One sample is
  // in the list regardless of the flags.
  for (u32 samples = 2; samples <= VK_SAMPLE_COUNT_64_BIT; samples *= 2)
  {
    if (counts & samples)
      info.AAModes.push_back(samples);
  }
}
}  // namespace Vulkan
