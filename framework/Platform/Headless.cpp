// No window. It counts as focused, or every controller would read as idle.

#include "Common/Threading/Event.h"
#include "framework/Platform/Platform.h"

namespace lumenforge
{
namespace
{
class HeadlessPlatform final : public Platform
{
public:
  WindowInfo GetWindowInfo() const override { return {}; }
  void ShowTitle(const std::string&) override {}
  void WakeUp() override { m_wake.Set(); }

private:
  void ProcessEvents(std::chrono::milliseconds timeout) override { m_wake.WaitFor(timeout); }

  Common::Event m_wake;
};
}  // namespace

std::unique_ptr<Platform> CreateHeadlessPlatform()
{
  return std::make_unique<HeadlessPlatform>();
}
}  // namespace lumenforge
