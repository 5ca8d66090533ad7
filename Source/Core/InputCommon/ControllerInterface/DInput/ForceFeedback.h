// The force-feedback effects of a DirectInput joystick. A thread of their own talks to the driver,
// so that setting an output never waits for it.

#pragma once

#include <atomic>
#include <list>
#include <thread>

#include "Common/Threading/Event.h"
#include "InputCommon/ControllerInterface/DInput/DInput.h"
#include "InputCommon/ControllerInterface/Device.h"

namespace ciface::DInput
{
class ForceFeedback
{
public:
  explicit ForceFeedback(IDirectInputDevice8W& device);
  ~ForceFeedback();

  // One for each kind of effect that the driver has accepted.
  std::vector<std::unique_ptr<Core::Device::Output>> MakeOutputs();

private:
  class Force;

  void RunUpdateThread();

  std::list<Force> m_forces;
  Common::Event m_update;
  std::atomic<bool> m_running = true;
  std::thread m_thread;
};
}  // namespace ciface::DInput
