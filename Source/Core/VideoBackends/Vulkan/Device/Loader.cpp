/*
 * Opens the system's Vulkan library at run time and fills in the function pointers through which
 * the back end calls it. The work goes in tiers: the library's own exports, then functions looked
 * up for an instance, then those looked up for a device. Each later tier calls through a pointer
 * that must already be loaded, so the order is fixed. Unloading closes the library and sets the
 * pointers of every tier back to null. The rest turns result codes into text for the log.
 */
#include "VideoBackends/Vulkan/Device/Loader.h"

#include <span>
#include <type_traits>

#include "Common/Host/LoadedLibrary.h"

namespace Vulkan
{
// Each list takes one macro for required names and one for optional names. Both kinds need a
// pointer, so the same macro is passed twice.
#define DEFINE_ENTRY_POINT(name) PFN_##name name = nullptr;
VULKAN_MODULE_ENTRY_POINTS(DEFINE_ENTRY_POINT, DEFINE_ENTRY_POINT)
VULKAN_INSTANCE_ENTRY_POINTS(DEFINE_ENTRY_POINT, DEFINE_ENTRY_POINT)
VULKAN_DEVICE_ENTRY_POINTS(DEFINE_ENTRY_POINT, DEFINE_ENTRY_POINT)

namespace
{
// One row of a tier's table. The pointers all differ in type, so a row holds a function that does
// the cast and the assignment.
struct EntryPoint
{
  const char* name;
  void (*store)(PFN_vkVoidFunction address);
  bool required;
};

template <auto& pointer>
void Store(PFN_vkVoidFunction address)
{
  pointer = reinterpret_cast<std::remove_reference_t<decltype(pointer)>>(address);
}

// The looked-up text and the pointer come from the same token, so they cannot drift apart.
#define REQUIRED_ENTRY(name) {#name, Store<name>, true},
#define OPTIONAL_ENTRY(name) {#name, Store<name>, false},
constexpr EntryPoint MODULE_TIER[] = {VULKAN_MODULE_ENTRY_POINTS(REQUIRED_ENTRY, OPTIONAL_ENTRY)};
constexpr EntryPoint INSTANCE_TIER[] = {
    VULKAN_INSTANCE_ENTRY_POINTS(REQUIRED_ENTRY, OPTIONAL_ENTRY)};
constexpr EntryPoint DEVICE_TIER[] = {VULKAN_DEVICE_ENTRY_POINTS(REQUIRED_ENTRY, OPTIONAL_ENTRY)};

LoadedLibrary s_module;

// The plain name is tried only if the one with version 1 does not open.
bool OpenVulkanModule()
{
  LOG_WARNING(HostGPU, "Loading system driver");
  return s_module.Open(LoadedLibrary::GetVersionedName("vulkan", 1)) ||
         s_module.Open(LoadedLibrary::GetVersionedName("vulkan"));
}

void ClearEntryPoints(std::span<const EntryPoint> tier)
{
  for (const EntryPoint& entry : tier)
    entry.store(nullptr);
}

// Goes on past a missing function, so that the log names them all.
bool LoadTier(std::span<const EntryPoint> tier, const char* tier_name, auto look_up, auto owner)
{
  bool complete = true;
  for (const EntryPoint& entry : tier)
  {
    const PFN_vkVoidFunction address = look_up(owner, entry.name);
    // A missing function is stored as null, which also replaces any address left from an earlier
    // load.
    entry.store(address);
    if (!address && entry.required)
    {
      LOG_ERROR(HostGPU, "Vulkan: Failed to load required {} function {}", tier_name, entry.name);
      complete = false;
    }
  }
  return complete;
}
}  // namespace

bool LoadVulkanModule()
{
  // An open module is kept, but its entry points are fetched again.
  if (!s_module.IsOpen() && !OpenVulkanModule())
    return false;

  for (const EntryPoint& entry : MODULE_TIER)
  {
    PFN_vkVoidFunction address;
    if (!s_module.GetSymbol(entry.name, &address) && entry.required)
    {
      LOG_ERROR(Video, "Vulkan: Failed to load required module function {}", entry.name);
      // This also clears the entries stored by earlier rounds of the loop.
      UnloadVulkanModule();
      return false;
    }
    entry.store(address);
  }
  return true;
}

bool LoadInstanceEntryPoints(VkInstance instance)
{
  return LoadTier(INSTANCE_TIER, "instance", vkGetInstanceProcAddr, instance);
}

// Addresses from vkGetDeviceProcAddr are valid for this device only. Loading for another device
// overwrites them.
bool LoadDeviceEntryPoints(VkDevice device)
{
  return LoadTier(DEVICE_TIER, "device", vkGetDeviceProcAddr, device);
}

// Whatever was created through these pointers must be destroyed first, as the destroy functions
// are cleared too.
void UnloadVulkanModule()
{
  s_module.Close();
  ClearEntryPoints(MODULE_TIER);
  ClearEntryPoints(INSTANCE_TIER);
  ClearEntryPoints(DEVICE_TIER);
}

const char* VulkanResultName(VkResult result)
{
#define NAME(value)                                                                                \
  case value:                                                                                      \
    return #value

  switch (result)
  {
    NAME(VK_SUCCESS);
    NAME(VK_NOT_READY);
    NAME(VK_TIMEOUT);
    NAME(VK_EVENT_SET);
    NAME(VK_EVENT_RESET);
    NAME(VK_INCOMPLETE);
    NAME(VK_SUBOPTIMAL_KHR);
    NAME(VK_ERROR_OUT_OF_HOST_MEMORY);
    NAME(VK_ERROR_OUT_OF_DEVICE_MEMORY);
    NAME(VK_ERROR_INITIALIZATION_FAILED);
    NAME(VK_ERROR_DEVICE_LOST);
    NAME(VK_ERROR_MEMORY_MAP_FAILED);
    NAME(VK_ERROR_LAYER_NOT_PRESENT);
    NAME(VK_ERROR_EXTENSION_NOT_PRESENT);
    NAME(VK_ERROR_FEATURE_NOT_PRESENT);
    NAME(VK_ERROR_INCOMPATIBLE_DRIVER);
    NAME(VK_ERROR_TOO_MANY_OBJECTS);
    NAME(VK_ERROR_FORMAT_NOT_SUPPORTED);
    NAME(VK_ERROR_SURFACE_LOST_KHR);
    NAME(VK_ERROR_NATIVE_WINDOW_IN_USE_KHR);
    NAME(VK_ERROR_OUT_OF_DATE_KHR);
    NAME(VK_ERROR_INCOMPATIBLE_DISPLAY_KHR);
    NAME(VK_ERROR_VALIDATION_FAILED_EXT);
    NAME(VK_ERROR_INVALID_SHADER_NV);
  default:
    return "UNKNOWN_VK_RESULT";
  }
}

// The number is logged beside the name, so a code missing from the table can still be identified.
// A lost device ends in "(-4: VK_ERROR_DEVICE_LOST)".
void LogVulkanResult(Common::Log::LogLevel level, const char* function, int line, VkResult result,
                     const char* message)
{
  LOG_AT(level, Common::Log::LogType::Video, "({}:{}) {} ({}: {})", function, line, message,
         s32(result), VulkanResultName(result));
}
}  // namespace Vulkan
