#include <algorithm>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "Common/Host/Environment.h"
#include "Common/Host/LoadedLibrary.h"
#include "Support/AlertCapture.h"
#include "Support/TestWindow.h"
#include "VulkanFixture.h"

namespace
{
using namespace Vulkan;

// Puts the failure layer between the back end and the driver while it lives.
class FailureLayer
{
public:
  FailureLayer()
  {
    Common::WriteEnvironment("VK_ADD_LAYER_PATH", VULKAN_FAILURE_LAYER_FOLDER);
    Common::WriteEnvironment("VK_INSTANCE_LAYERS", "VK_LAYER_BRASSVALE_failure");
    // The loader opens the same library, so this names the call for both.
    m_library.Open(VULKAN_FAILURE_LAYER_FOLDER "/vulkan_failure_layer.so");
    m_library.GetSymbol("FailVulkanCall", &m_fail);
    m_library.GetSymbol("ReportVulkanErrors", &m_report);
    if (m_report)
      m_report([](const char* message) { s_errors.push_back(message); });
  }
  ~FailureLayer()
  {
    if (m_report)
      m_report(nullptr);
    Fail(nullptr);
    Common::WriteEnvironment("VK_INSTANCE_LAYERS", "");
    Common::WriteEnvironment("VK_ADD_LAYER_PATH", "");
  }

  bool IsLoaded() const { return m_fail && m_report; }
  void Fail(const char* call) const { m_fail(call); }
  // What the layers below have said about the instances so far, such as objects left.
  static std::vector<std::string> TakeErrors() { return std::exchange(s_errors, {}); }

private:
  static inline std::vector<std::string> s_errors;
  LoadedLibrary m_library;
  void (*m_fail)(const char*) = nullptr;
  void (*m_report)(void (*)(const char*)) = nullptr;
};

// The validation layer reports every object that is left when the device or the instance goes.
TEST_F(VulkanTest, EachStepOfTheStartThatFailsIsReportedAndLeavesNothing)
{
  const FailureLayer layer;
  ASSERT_TRUE(layer.IsLoaded()) << LoadedLibrary::GetOpenError();
  const Support::TestWindow window(200, 100);
  const struct
  {
    const char* call;
    const char* message;
    // What the driver itself has to say about it.
    std::vector<std::string> driver_errors;
  } cases[] = {
      {"vkEnumeratePhysicalDevices", "No Vulkan physical devices available."},
      {"vkCreateXlibSurfaceKHR", "Failed to create Vulkan surface."},
      {"vkCreateDevice",
       "Failed to create Vulkan device",
       {"Vulkan debug message: vkCreateDevice:  Failed to create device chain."}},
      {"vkCreateDescriptorSetLayout", "Failed to initialize Vulkan object cache."},
      {"vkCreateSwapchainKHR", "Failed to create Vulkan swap chain."},
      {"vkCreateCommandPool", "Failed to create Vulkan command buffers"},
      {"vkCreateImage", "Failed to create state tracker"},
  };
  const auto take_driver_errors = [this] {
    std::vector<std::string> errors;
    for (const Support::LogCapture::Message& message : m_checks.GetLog().Messages())
    {
      if (message.level == Common::Log::LogLevel::Error)
        errors.push_back(message.text);
    }
    m_checks.GetLog().Clear();
    std::ranges::move(FailureLayer::TakeErrors(), std::back_inserter(errors));
    return errors;
  };
  for (const auto& [call, message, driver_errors] : cases)
  {
    SCOPED_TRACE(call);
    {
      const Support::AlertCapture alerts;
      layer.Fail(call);
      EXPECT_FALSE(Start(window.GetInfo()));
      layer.Fail(nullptr);
      EXPECT_EQ(alerts.Texts(), std::vector<std::string>{message});
    }
    EXPECT_EQ(take_driver_errors(), driver_errors);
    EXPECT_EQ(vkCreateInstance, nullptr) << "the library is unloaded";
    EXPECT_TRUE(Start(window.GetInfo()));
    Stop();
  }
}
}  // namespace
