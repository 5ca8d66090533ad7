/*
 * Brings the Vulkan renderer up and takes it down. Start-up is a chain of steps that each give a
 * product or a message. The first message ends the chain and travels up to Initialize, which shows
 * it and releases what the earlier steps put into the globals. InitBackendInfo goes only as far as
 * an instance and its adapters, to fill g_backend_info without a window or a device.
 */
#include "VideoBackends/Vulkan/VulkanBackend.h"

#include <expected>
#include <utility>

#include "Common/Alert.h"
#include "Common/ScopeGuard.h"
#include "VideoBackends/Vulkan/Device/Context.h"
#include "VideoBackends/Vulkan/Device/WindowSystem.h"
#include "VideoBackends/Vulkan/StateTracker.h"
#include "VideoBackends/Vulkan/VKBoundingBox.h"
#include "VideoBackends/Vulkan/VKGfx.h"
#include "VideoBackends/Vulkan/VKPerfQuery.h"
#include "VideoBackends/Vulkan/VKSwapChain.h"
#include "VideoBackends/Vulkan/VKVertexManager.h"
#include "VideoCommon/VideoConfig.h"

namespace Vulkan
{
namespace
{
// A step of the start-up gives its product, or the message for the player.
template <typename Product>
using Step = std::expected<Product, const char*>;

Step<std::unique_ptr<VulkanInstance>> CreateInstance(VulkanInstance::Options options)
{
  if (!LoadVulkanModule())
    return std::unexpected("Failed to load Vulkan library.");

  if (options.validation && !VulkanInstance::IsValidationLayerAvailable())
  {
    LOG_WARNING(Video, "Validation layer requested but not available, disabling.");
    options.validation = false;
  }
  // Comes after the check for the layer, so a layer that is missing does not turn debug_utils on.
  options.debug_utils |= options.validation;

  auto instance = VulkanInstance::Create(options);
  if (!instance)
    return std::unexpected("Failed to create Vulkan instance.");
  return instance;
}

bool IsAdapterInRange(std::span<const VkPhysicalDevice> gpus)
{
  // The cast makes a negative index very large, so one comparison covers both ends: -1 becomes
  // 4294967295. An empty list is out of range for any index.
  return u32(g_video_config.Adapter) < gpus.size();
}

// The list must not be empty, since the fallback reads element 0.
VkPhysicalDevice ChooseAdapter(std::span<const VkPhysicalDevice> gpus)
{
  return gpus[IsAdapterInRange(gpus) ? g_video_config.Adapter : 0];
}

void DescribeDevice(VkPhysicalDevice gpu, const VulkanDeviceInfo& device)
{
  FillBackendInfoFeatures(g_backend_info, device);
  FillBackendInfoMultisampleModes(g_backend_info, gpu, device);
}

// Gives the window's surface, which is null if there is no window.
Step<VkSurfaceKHR> CreateContext(const WindowInfo& window)
{
  using namespace Common::Log;
  auto created = CreateInstance({.window_system = window.type,
                                 .debug_utils = IsEnabled(LogType::HostGPU, LogLevel::Error),
                                 .validation = g_video_config.EnableValidationLayer});
  if (!created)
    return std::unexpected(created.error());

  std::unique_ptr<VulkanInstance> instance = std::move(*created);
  if (!LoadInstanceEntryPoints(instance->GetHandle()))
    return std::unexpected("Failed to load Vulkan instance functions.");

  const std::vector<VkPhysicalDevice> gpus = instance->EnumerateGPUs();
  if (gpus.empty())
    return std::unexpected("No Vulkan physical devices available.");
  FillBackendInfoDefaults(g_backend_info);
  FillBackendInfoAdapters(g_backend_info, gpus);

  // The surface is made before the device because VulkanContext::Create takes it as an argument.
  // Headless passes null.
  VkSurfaceKHR surface = VK_NULL_HANDLE;
  if (window.type != WindowSystemType::Headless)
  {
    surface = WindowSystem::CreateSurface(instance->GetHandle(), window);
    if (!surface)
      return std::unexpected("Failed to create Vulkan surface.");
  }

  if (!IsAdapterInRange(gpus))
    LOG_WARNING(Video, "Vulkan adapter index out of range, selecting first adapter.");
  // The context takes over the instance, which is reached through g_vulkan_context from here on.
  g_vulkan_context = VulkanContext::Create(std::move(instance), ChooseAdapter(gpus), surface);
  if (!g_vulkan_context)
    return std::unexpected("Failed to create Vulkan device");

  DescribeDevice(g_vulkan_context->GetPhysicalDevice(), g_vulkan_context->GetDeviceInfo());
  g_backend_info.bSupportsExclusiveFullscreen =
      g_vulkan_context->SupportsExclusiveFullscreen(window, surface);
  // Must run before the swap chain is made, which reads VSyncActive and HDROutput from the active
  // config.
  UpdateActiveConfig();
  return surface;
}

Step<std::unique_ptr<VKGfx>> CreateGraphicsDevice(const WindowInfo& window)
{
  const Step<VkSurfaceKHR> surface = CreateContext(window);
  if (!surface)
    return std::unexpected(surface.error());

  g_object_cache = std::make_unique<ObjectCache>();
  if (!g_object_cache->Initialize())
  {
    // Nothing owns the surface until VKSwapChain::Create takes it, so it is destroyed by hand
    // here. On the later error returns the swap chain does that, and as a local it goes before
    // ReleaseDevice resets the context that its destructor uses.
    if (*surface)
      vkDestroySurfaceKHR(g_vulkan_context->GetInstance(), *surface, nullptr);
    return std::unexpected("Failed to initialize Vulkan object cache.");
  }

  std::unique_ptr<VKSwapChain> swap_chain;
  if (*surface)
  {
    swap_chain = VKSwapChain::Create(window, *surface, g_active_video_config.VSyncActive);
    if (!swap_chain)
      return std::unexpected("Failed to create Vulkan swap chain.");
  }

  g_command_buffer_mgr =
      std::make_unique<CommandBufferManager>(g_video_config.BackendMultithreading);
  // The count is 0 when headless, and also for a window that has no size yet.
  if (!g_command_buffer_mgr->Initialize(swap_chain ? swap_chain->GetImageCount() : 0))
    return std::unexpected("Failed to create Vulkan command buffers");

  if (!StateTracker::CreateInstance())
    return std::unexpected("Failed to create state tracker");
  return std::make_unique<VKGfx>(std::move(swap_chain), window.render_surface_scale);
}

void Report(const char* message)
{
  ALERT_WARNING("{}", Common::GetTranslatedString(message));
}

// The context goes after the objects that were made with its device, and the library last, since
// the Vulkan functions come from it. Resetting a pointer that is still null does nothing, so this
// also serves a start-up that stopped halfway.
void ReleaseDevice()
{
  g_object_cache.reset();
  StateTracker::DestroyInstance();
  g_command_buffer_mgr.reset();
  g_vulkan_context.reset();
  UnloadVulkanModule();
}
}  // namespace

void VulkanBackend::InitBackendInfo(const WindowInfo&)
{
  FillBackendInfoDefaults(g_backend_info);

  // Declared before the instance so that it runs after the instance is destroyed, which still
  // needs the library.
  const Common::ScopeGuard unload(UnloadVulkanModule);
  const auto instance = CreateInstance({});
  if (!instance)
    return Report(instance.error());
  if (!LoadInstanceEntryPoints((*instance)->GetHandle()))
    return;

  const std::vector<VkPhysicalDevice> gpus = (*instance)->EnumerateGPUs();
  FillBackendInfoAdapters(g_backend_info, gpus);
  // Only the physical device is read, so no logical device has to be created. An empty list is
  // kept away from ChooseAdapter.
  if (!gpus.empty())
    DescribeDevice(ChooseAdapter(gpus), VulkanDeviceInfo::Read(ChooseAdapter(gpus)));
}

bool VulkanBackend::Initialize(const WindowInfo& window)
{
  Step<std::unique_ptr<VKGfx>> gfx = CreateGraphicsDevice(window);
  if (!gfx)
  {
    Report(gfx.error());
    ReleaseDevice();
    return false;
  }

  return InitializeSharedHardware(std::move(*gfx), std::make_unique<VKVertexManager>(),
                                  std::make_unique<VKPerfQuery>(),
                                  std::make_unique<VKBoundingBox>());
}

void VulkanBackend::Shutdown()
{
  // After a start-up that failed in CreateGraphicsDevice the context is already gone, and there is
  // nothing left to do.
  if (!g_vulkan_context)
    return;

  // Pipelines go at once, so no command buffer may be left that names one.
  VKGfx::ExecuteCommandBuffer(SubmitMode::Direct);
  // Submitting is not enough, as the GPU may still be working on the buffer when the pipelines are
  // destroyed.
  g_command_buffer_mgr->WaitForDeviceIdle();

  g_object_cache->Shutdown();
  ShutdownShared();
  // Comes last, because it resets the object cache and the context that the calls above still use.
  ReleaseDevice();
}
}  // namespace Vulkan
