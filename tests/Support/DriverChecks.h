// While this lives, whatever the graphics driver or Vulkan's validation layer reports as an error
// fails the test. The back end must be started with SETTING.

#pragma once

#include "Support/LogCapture.h"

namespace Support
{
class DriverChecks
{
public:
  static constexpr const char* SETTING = "Graphics.Settings.EnableValidationLayer=True";

  DriverChecks();
  ~DriverChecks();

  // For a test that expects errors.
  LogCapture& GetLog() { return m_log; }

private:
  LogCapture m_log{Common::Log::LogType::HostGPU};
};
}  // namespace Support
