/*
 * Creates the Vulkan instance and routes its debug messages to the log. Create gathers the
 * extensions on offer, fails if a required one is missing, picks an API version and passes both to
 * vkCreateInstance; the resulting object owns the handle. EnableDebugUtils is a separate, later
 * step, and the messenger that it makes is destroyed before the instance.
 * IsValidationLayerAvailable needs no instance and can be asked before the options are chosen.
 */
#include "VideoBackends/Vulkan/Device/Instance.h"

#include <algorithm>
#include <optional>

#include "VideoBackends/Vulkan/Device/ExtensionList.h"
#include "VideoBackends/Vulkan/Device/WindowSystem.h"
#include "VideoCommon/BackendInfo.h"

namespace Vulkan
{
namespace
{
constexpr const char* APPLICATION_NAME = "Corvane Emulator";
constexpr u32 APPLICATION_VERSION = VK_MAKE_API_VERSION(0, 5, 0, 0);

// A null layer lists what the Vulkan implementation itself offers, a name lists what that layer
// adds.
bool ListExtensions(std::vector<VkExtensionProperties>& extensions, const char* layer = nullptr)
{
  return CHECK_VULKAN(Enumerate(extensions, vkEnumerateInstanceExtensionProperties, layer),
                      layer
                          ? "vkEnumerateInstanceExtensionProperties failed for validation layers: "
                          : "vkEnumerateInstanceExtensionProperties failed: ");
}

std::optional<ExtensionList> SelectInstanceExtensions(const VulkanInstance::Options& options)
{
  std::vector<VkExtensionProperties> offered;
  if (!ListExtensions(offered))
    return std::nullopt;
  if (offered.empty())
  {
    LOG_ERROR(Video, "Vulkan: No extensions supported by instance.");
    return std::nullopt;
  }

  ExtensionList extensions;
  extensions.Offer(offered, "Available extension");
  // The layer's extensions join the same list, so debug utils can be enabled even if only the
  // layer has them. If this listing fails, the instance is still created.
  if (options.validation && ListExtensions(offered, VALIDATION_LAYER))
    extensions.Offer(offered, "Available extension in validation layer");

  // Headless use needs no surface, so only a window makes the two surface extensions a
  // requirement.
  const bool has_window = options.window_system != WindowSystemType::Headless;
  if (has_window && !(extensions.Require(VK_KHR_SURFACE_EXTENSION_NAME) &&
                      extensions.Require(WindowSystem::SURFACE_EXTENSION)))
  {
    return std::nullopt;
  }

  extensions.Add(VK_KHR_GET_PHYSICAL_DEVICE_PROPERTIES_2_EXTENSION_NAME);
  if (has_window)
    extensions.Add(VK_KHR_GET_SURFACE_CAPABILITIES_2_EXTENSION_NAME);

  // Enabled whenever it is offered, not just on request, because VulkanContext::SetObjectName
  // depends on it too. Only a request that cannot be met earns a warning.
  if (extensions.Add(VK_EXT_DEBUG_UTILS_EXTENSION_NAME))
    g_backend_info.bSupportsSettingObjectNames = true;
  else if (options.debug_utils)
    LOG_WARNING(Video, "Vulkan: Debug utils requested, but extension is not available.");
  return extensions;
}

u32 SelectAPIVersion()
{
  u32 supported;
  // A loader for Vulkan 1.0 lacks this function, so a null pointer means 1.0. supported has a
  // value only after a success, which is why failure returns here as well.
  if (!vkEnumerateInstanceVersion || vkEnumerateInstanceVersion(&supported) != VK_SUCCESS)
  {
    LOG_WARNING(HostGPU, "Using Vulkan 1.0");
    return VK_API_VERSION_1_0;
  }

  // Caps the version at 1.2 and drops the patch number: 1.3.250 becomes 1.2.0, and 1.1.80 becomes
  // 1.1.0.
  const u32 minor = VK_API_VERSION_MINOR(std::min(supported, VK_API_VERSION_1_2));
  LOG_WARNING(HostGPU, "Using Vulkan 1.{}, supported: {}.{}", minor,
              VK_API_VERSION_MAJOR(supported), VK_API_VERSION_MINOR(supported));
  return VK_MAKE_API_VERSION(0, 1, minor, 0);
}

VKAPI_ATTR VkBool32 VKAPI_CALL LogDebugMessage(VkDebugUtilsMessageSeverityFlagBitsEXT severity,
                                               VkDebugUtilsMessageTypeFlagsEXT,
                                               const VkDebugUtilsMessengerCallbackDataEXT* data,
                                               void*)
{
  using enum Common::Log::LogLevel;
  // The severity bits grow with the severity, so comparing them as numbers works. What is below
  // Info, the verbose messages, becomes Debug.
  const auto level = severity >= VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT     ? Error
                     : severity >= VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT ? Warning
                     : severity >= VK_DEBUG_UTILS_MESSAGE_SEVERITY_INFO_BIT_EXT    ? Info
                                                                                   : Debug;
  LOG_AT(level, Common::Log::LogType::HostGPU, "Vulkan debug message: {}", data->pMessage);
  // False lets the Vulkan call that caused the message proceed; true would ask the layer to abort
  // it.
  return VK_FALSE;
}
}  // namespace

bool VulkanInstance::IsValidationLayerAvailable()
{
  std::vector<VkExtensionProperties> extensions;
  std::vector<VkLayerProperties> layers;
  if (!ListExtensions(extensions) ||
      !CHECK_VULKAN(Enumerate(layers, vkEnumerateInstanceLayerProperties),
                    "vkEnumerateInstanceExtensionProperties failed: "))
  {
    return false;
  }

  // The name is a character array; as a string_view it is compared by its text and not by its
  // address.
  const auto name_of = [](const auto& layer) { return std::string_view(layer.layerName); };
  if (std::ranges::count(layers, VALIDATION_LAYER, name_of) == 0)
    return false;

  // The layer counts as available only if its messages can be received. Debug utils may come from
  // the implementation or from the layer, which is asked only if the first list lacks them.
  return HasExtension(extensions, VK_EXT_DEBUG_UTILS_EXTENSION_NAME) ||
         (ListExtensions(extensions, VALIDATION_LAYER) &&
          HasExtension(extensions, VK_EXT_DEBUG_UTILS_EXTENSION_NAME));
}

std::unique_ptr<VulkanInstance> VulkanInstance::Create(const Options& options)
{
  // Must live until vkCreateInstance has returned, as GetNames points into its storage.
  const std::optional<ExtensionList> extensions = SelectInstanceExtensions(options);
  if (!extensions)
    return nullptr;

  const VkApplicationInfo application = {
      .sType = VK_STRUCTURE_TYPE_APPLICATION_INFO,
      .pApplicationName = APPLICATION_NAME,
      .applicationVersion = APPLICATION_VERSION,
      .pEngineName = APPLICATION_NAME,
      .engineVersion = APPLICATION_VERSION,
      .apiVersion = SelectAPIVersion(),
  };
  const VkInstanceCreateInfo info = {
      .sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO,
      .pApplicationInfo = &application,
      .enabledLayerCount = options.validation ? 1u : 0u,
      .ppEnabledLayerNames = &VALIDATION_LAYER,
      .enabledExtensionCount = extensions->GetCount(),
      .ppEnabledExtensionNames = extensions->GetNames(),
  };
  VkInstance instance;
  if (!CHECK_VULKAN(vkCreateInstance(&info, nullptr, &instance), "vkCreateInstance failed: "))
    return nullptr;
  // The version is kept with the handle, because the context later limits the allocator's version
  // by it.
  return std::make_unique<VulkanInstance>(instance, application.apiVersion, options);
}

VulkanInstance::~VulkanInstance()
{
  // The messenger is a child of the instance and has to go first. It is null if EnableDebugUtils
  // was not called or did not succeed.
  if (m_debug_messenger)
    vkDestroyDebugUtilsMessengerEXT(m_instance, m_debug_messenger, nullptr);
  if (vkDestroyInstance)
    vkDestroyInstance(m_instance, nullptr);
}

std::vector<VkPhysicalDevice> VulkanInstance::EnumerateGPUs() const
{
  std::vector<VkPhysicalDevice> gpus;
  // A failure is logged but not reported to the caller, who gets just the list.
  CHECK_VULKAN(Enumerate(gpus, vkEnumeratePhysicalDevices, m_instance),
               "vkEnumeratePhysicalDevices failed: ");
  return gpus;
}

void VulkanInstance::EnableDebugUtils()
{
  // Without these entry points the method returns quietly, and the instance works on without a
  // messenger.
  if (!vkCreateDebugUtilsMessengerEXT || !vkDestroyDebugUtilsMessengerEXT ||
      !vkSubmitDebugUtilsMessageEXT)
  {
    return;
  }

  // Asks for every severity listed, down to verbose; LogDebugMessage gives each its log level, and
  // the log can filter from there.
  const VkDebugUtilsMessengerCreateInfoEXT info = {
      .sType = VK_STRUCTURE_TYPE_DEBUG_UTILS_MESSENGER_CREATE_INFO_EXT,
      .messageSeverity = VK_DEBUG_UTILS_MESSAGE_SEVERITY_VERBOSE_BIT_EXT |
                         VK_DEBUG_UTILS_MESSAGE_SEVERITY_INFO_BIT_EXT |
                         VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT |
                         VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT,
      .messageType = VK_DEBUG_UTILS_MESSAGE_TYPE_GENERAL_BIT_EXT |
                     VK_DEBUG_UTILS_MESSAGE_TYPE_VALIDATION_BIT_EXT |
                     VK_DEBUG_UTILS_MESSAGE_TYPE_PERFORMANCE_BIT_EXT,
      .pfnUserCallback = LogDebugMessage,
  };
  CHECK_VULKAN(vkCreateDebugUtilsMessengerEXT(m_instance, &info, nullptr, &m_debug_messenger),
               "vkCreateDebugUtilsMessengerEXT failed: ");
}
}  // namespace Vulkan
