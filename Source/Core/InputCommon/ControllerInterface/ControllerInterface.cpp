/*
 * Keeps the list of devices under two locks: the recursive population lock orders whole changes,
 * and the devices mutex, taken second, guards the list and the window while they are touched.
 * Refreshes run as nested batches counted by m_populating, and the outermost announces once at its
 * end, whereas dropping all devices announces at once. Polling holds the devices mutex alone, so
 * devices that fail are gathered and removed after it is released. Until Initialize has set
 * m_is_init, and again after Shutdown, changes and refreshes return without doing anything.
 */
#include "InputCommon/ControllerInterface/ControllerInterface.h"

#include <algorithm>

#include "Common/Assert.h"
#include "Common/Logging/Log.h"
#include "InputCommon/ControllerInterface/DualShockUDPClient/DualShockUDPClient.h"
#include "InputCommon/ControllerInterface/SDL/SDL.h"
#include "InputCommon/ControllerInterface/Script/InputScript.h"
#include "InputCommon/ControllerInterface/SteamDeck/SteamDeck.h"

using ciface::InputChannel;

ControllerInterface g_controller_interface;

namespace
{
// Set while this thread polls, when it holds the devices mutex; taking the population lock then
// would reverse the lock order, which the asserts below catch.
thread_local bool tls_is_updating_devices = false;
thread_local InputChannel tls_input_channel = InputChannel::Host;
}  // namespace

void ControllerInterface::Initialize(const WindowInfo& window)
{
  const std::lock_guard population_lock(m_population_mutex);
  if (m_is_init)
    return;

  {
    const std::lock_guard lock(m_devices_mutex);
    m_window = window;
  }
  // The refresh below takes the count to 2 and back to 1, so nothing is announced before the
  // decrement after it reaches 0. It is assigned, not raised, because Shutdown leaves it at 1.
  m_populating = 1;
  m_backends.push_back(ciface::CreateHostInputBackend(*this));
  m_backends.push_back(ciface::SDL::CreateInputBackend(*this));
  m_backends.push_back(ciface::DualShockUDPClient::CreateInputBackend(*this));
  m_backends.push_back(ciface::SteamDeck::CreateInputBackend(*this));
  m_backends.push_back(ciface::Script::CreateInputBackend(*this));
  // Set after the last back end is in place, since UpdateInput walks them without the population
  // lock, and before the refresh, which would otherwise return at once.
  m_is_init = true;

  RepopulateDevices(RefreshReason::Full);
  if (--m_populating == 0 && !GetDevices().empty())
    NotifyDevicesChanged();
}

// The back ends wait for their threads, which may be waiting for the population lock, so they are
// destroyed without it.
void ControllerInterface::Shutdown()
{
  {
    const std::lock_guard population_lock(m_population_mutex);
    // A second call stops here. DropAllDevices does not test the flag, so it still works below.
    if (!m_is_init.exchange(false))
      return;
    m_populating = 1;
    DropAllDevices();
  }
  for (auto& backend : m_backends)
    backend.reset();
  m_backends.clear();
}

void ControllerInterface::ChangeWindow(void* window, WindowChangeReason reason)
{
  if (!m_is_init)
    return;

  {
    // Stored before the back ends run, as they fetch the handle through GetWindowInfo.
    const std::lock_guard lock(m_devices_mutex);
    m_window.render_window = window;
  }
  if (reason == WindowChangeReason::Closing)
    DropAllDevices();
  else
    RepopulateDevices(RefreshReason::WindowChanged);
}

void ControllerInterface::RepopulateDevices(RefreshReason reason)
{
  PopulateUnderLock([&] {
    // This announces even within the batch, so that holders let go of the old devices before the
    // back ends open them again.
    if (reason == RefreshReason::Full)
      DropAllDevices();
    for (const auto& backend : m_backends)
    {
      if (reason == RefreshReason::Full)
        backend->PopulateDevices();
      else
        backend->HandleWindowChange();
    }
    // Still inside the batch, so devices that the callbacks add share its one announcement.
    if (reason == RefreshReason::Full)
      m_refreshed.Trigger();
  });
}

// Here and below, the flag is tested before the lock is taken because Initialize holds the lock
// while it waits for the back ends' threads, and again after that because of Shutdown.
void ControllerInterface::PopulateUnderLock(const std::function<void()>& populate)
{
  if (!m_is_init)
    return;
  const std::lock_guard population_lock(m_population_mutex);
  if (!m_is_init)
    return;

  ++m_populating;
  populate();
  if (--m_populating == 0)
    NotifyDevicesChanged();
}

bool ControllerInterface::AddDevice(std::shared_ptr<Device> device)
{
  if (!m_is_init)
    return false;
  ASSERT_MSG(CI, !tls_is_updating_devices,
             "Devices shouldn't be added within input update calls, there is a risk of deadlock "
             "if another thread was already here");
  const std::lock_guard population_lock(m_population_mutex);
  if (!m_is_init)
    return false;

  {
    const std::lock_guard lock(m_devices_mutex);
    device->SetId(ChooseId(*device));
    LOG_NOTICE(CI, "Added device: {}", device->GetFullName());
    // The list runs from high priority to low, and equals keep their order of arrival: with 5, 0,
    // 0, -3 present, a new 0 goes just before the -3.
    const auto place = std::ranges::upper_bound(m_devices, device->GetSortPriority(),
                                                std::greater(), &Device::GetSortPriority);
    m_devices.insert(place, std::move(device));
  }
  if (m_populating == 0)
    NotifyDevicesChanged();
  return true;
}

// Called with the devices mutex held. The id tells devices of the same source and name apart: with
// 0 and 2 taken the next gets 1, so a device that returns can get its old number back.
s32 ControllerInterface::ChooseId(const Device& device) const
{
  const auto is_free = [&](s32 id) {
    return !LookUpDevice({device.GetSource(), id, device.GetName()});
  };
  if (const std::optional<s32> preferred = device.GetPreferredId();
      preferred && is_free(*preferred))
    return *preferred;

  s32 id = 0;
  while (!is_free(id))
    ++id;
  return id;
}

void ControllerInterface::RemoveDevice(const std::function<bool(const Device&)>& predicate,
                                       bool force)
{
  if (!m_is_init)
    return;
  ASSERT_MSG(CI, !tls_is_updating_devices,
             "Devices shouldn't be removed within input update calls, there is a risk of deadlock "
             "if another thread was already here");
  const std::lock_guard population_lock(m_population_mutex);

  std::unique_lock lock(m_devices_mutex);
  // If the list held the last reference, the device is destroyed right here, under both locks.
  const std::size_t removed = std::erase_if(m_devices, [&](const auto& device) {
    if (!predicate(*device))
      return false;
    LOG_NOTICE(CI, "Removed device: {}", device->GetFullName());
    return true;
  });
  lock.unlock();

  if (removed != 0 && (m_populating == 0 || force))
    NotifyDevicesChanged();
}

void ControllerInterface::DropAllDevices()
{
  const std::lock_guard population_lock(m_population_mutex);
  {
    const std::lock_guard lock(m_devices_mutex);
    if (m_devices.empty())
      return;
    for (const auto& device : m_devices)
    {
      // Others may still hold the device after the list lets go, so its outputs are zeroed now
      // lest a motor keep running.
      for (const auto& output : device->GetOutputs())
        output->SetState(0.0);
    }
    m_devices.clear();
  }
  NotifyDevicesChanged();
}

void ControllerInterface::UpdateInput()
{
  ASSERT(m_is_init);
  if (!m_is_init)
    return;

  ciface::InputBackend::DeviceRemovals removals;
  {
    const std::lock_guard lock(m_devices_mutex);
    tls_is_updating_devices = true;
    for (const auto& backend : m_backends)
      backend->UpdateInput(removals);
    for (const auto& device : m_devices)
    {
      if (device->UpdateInput() == ciface::Core::RefreshStatus::Error)
        removals.push_back(device);
    }
    tls_is_updating_devices = false;
  }
  if (removals.empty())
    return;

  // Matched by address; a device that has gone in the meantime locks to null and matches nothing.
  RemoveDevice([&](const Device& device) {
    return std::ranges::any_of(
        removals, [&](const auto& removal) { return removal.lock().get() == &device; });
  });
}

Common::EventHook ControllerInterface::AddDevicesChangedHook(std::function<void()> callback)
{
  return m_devices_changed.Register(std::move(callback));
}

Common::EventHook ControllerInterface::AddFullRefreshHook(std::function<void()> callback)
{
  return m_refreshed.Register(std::move(callback));
}

void ControllerInterface::SetCurrentInputChannel(InputChannel channel)
{
  tls_input_channel = channel;
}

InputChannel ControllerInterface::GetCurrentInputChannel()
{
  return tls_input_channel;
}

Vec2f ControllerInterface::GetPointerScale() const
{
  // Read once, so that the test and the division agree if another thread changes it. A 16:9
  // picture in a 4:3 window gives 1.33: its top edge lies at 0.75 of the half height, and 0.75 *
  // 1.33 is 1.
  const float correction = m_aspect_correction;
  return correction > 1 ? Vec2f{1, correction} : Vec2f{1 / correction, 1};
}

WindowInfo ControllerInterface::GetWindowInfo() const
{
  const std::lock_guard lock(m_devices_mutex);
  return m_window;
}
