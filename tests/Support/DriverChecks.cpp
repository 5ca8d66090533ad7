#include "Support/DriverChecks.h"

#include <gtest/gtest.h>

#include "Common/Host/Environment.h"

namespace Support
{
DriverChecks::DriverChecks()
{
  Common::WriteEnvironment("VK_LAYER_ENABLES",
                           "VK_VALIDATION_FEATURE_ENABLE_SYNCHRONIZATION_VALIDATION_EXT");
}

// One mistake tends to be reported at every draw.
DriverChecks::~DriverChecks()
{
  int reports_left = 3;
  for (const LogCapture::Message& message : m_log.Messages())
  {
    if (message.level == Common::Log::LogLevel::Error && reports_left-- > 0)
      ADD_FAILURE() << message.text;
  }
}
}  // namespace Support
