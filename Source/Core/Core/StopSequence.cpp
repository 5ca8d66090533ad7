/*
 * Gives a guest that holds the power hook one button press and a deadline to end by itself, and
 * lets any other run stop on the first call after the request.
 */
#include "Core/StopSequence.h"

#include <memory>

#include "Core/Core.h"
#include "Core/HW/ProcessorInterface.h"
#include "Core/IOS/IOS.h"
#include "Core/IOS/STM/STM.h"
#include "Core/System.h"

namespace Core
{
bool StopSequence::Continues(System& system, bool stop_requested, Clock::time_point now)
{
  if (!stop_requested)
    return true;
  if (!m_asked)
  {
    // Set before the hook is looked for, so the search happens once: a guest that installs its
    // hook later gets neither press nor deadline.
    m_asked = true;
    if (IsRunning(system) && GuestHoldsPowerHook(system))
    {
      system.GetProcessorInterface().TapPowerButton();
      m_deadline = now + GRACE_PERIOD;
    }
  }
  return m_deadline && now < *m_deadline;
}

bool GuestHoldsPowerHook(System& system)
{
  // The kernel and its devices belong to the CPU thread.
  const CPUThreadGuard guard(system);
  const IOS::HLE::EmulationKernel* ios = system.GetIOS();
  if (!ios)
    return false;
  const auto hook = std::static_pointer_cast<IOS::HLE::STMEventHookDevice>(
      ios->GetDeviceByName("/dev/stm/eventhook"));
  return hook && hook->HasHookInstalled();
}
}  // namespace Core
