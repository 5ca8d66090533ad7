// The registry of host input devices. It starts the back ends, numbers and polls their devices, and
// announces every change of the list so that expressions can be bound anew.

#pragma once

#include <atomic>
#include <functional>

#include "Common/HookableEvent.h"
#include "Common/Math/Vector.h"
#include "Common/WindowInfo.h"
#include "InputCommon/ControllerInterface/DeviceList.h"
#include "InputCommon/ControllerInterface/InputBackend.h"

namespace ciface
{
// Who is polling. Each channel sees all of the mouse's motion, however often the others poll.
enum class InputChannel : s32
{
  Host,
  SerialInterface,
  Bluetooth,
};
constexpr std::size_t INPUT_CHANNEL_COUNT = 4;
}  // namespace ciface

class ControllerInterface : public ciface::Core::DeviceList
{
public:
  using Device = ciface::Core::Device;

  enum class WindowChangeReason
  {
    Closing,
    Changed,
  };

  enum class RefreshReason
  {
    WindowChanged,
    Full,
  };

  void Initialize(const WindowInfo& window);
  void Shutdown();
  bool IsInitialized() const { return m_is_init; }

  void ChangeWindow(void* window, WindowChangeReason reason);
  void RepopulateDevices(RefreshReason reason);
  // A batch of additions and removals that is announced once.
  void PopulateUnderLock(const std::function<void()>& populate);
  bool AddDevice(std::shared_ptr<Device> device);
  // With `force`, the change is announced at once even within a batch, so that expressions let go
  // of the devices before these are opened again.
  void RemoveDevice(const std::function<bool(const Device&)>& predicate, bool force = false);
  void DropAllDevices();

  void UpdateInput();

  // Callbacks run on the thread that has changed the list, which may hold the population lock.
  [[nodiscard]] Common::EventHook AddDevicesChangedHook(std::function<void()> callback);
  void NotifyDevicesChanged() { m_devices_changed.Trigger(); }
  // Callbacks run at the end of each full refresh, under the population lock, for the sources of
  // devices that are no back end's, so that they offer their devices again. A batch of their own
  // does not call them.
  [[nodiscard]] Common::EventHook AddFullRefreshHook(std::function<void()> callback);

  // Of the calling thread.
  static void SetCurrentInputChannel(ciface::InputChannel channel);
  static ciface::InputChannel GetCurrentInputChannel();

  // The picture's aspect ratio over the window's.
  void SetWindowAspectCorrection(float correction) { m_aspect_correction = correction; }
  // Stretches a position in the window so that the picture's edges lie at -1 and 1.
  Vec2f GetPointerScale() const;

  void SetMouseCenterRequest(bool requested) { m_mouse_center_request = requested; }
  bool GetMouseCenterRequest() const { return m_mouse_center_request; }

  WindowInfo GetWindowInfo() const;

private:
  s32 ChooseId(const Device& device) const;

  Common::HookableEvent<> m_devices_changed;
  Common::HookableEvent<> m_refreshed;
  // Serialises all changes of the list. Taken before the devices mutex.
  std::recursive_mutex m_population_mutex;
  std::atomic<bool> m_is_init = false;
  // While this is above 0, additions and removals are not announced.
  std::atomic<s32> m_populating = 0;
  // Under the devices mutex.
  WindowInfo m_window;
  std::atomic<float> m_aspect_correction = 1.0f;
  std::atomic<bool> m_mouse_center_request = false;
  std::vector<std::unique_ptr<ciface::InputBackend>> m_backends;
};

extern ControllerInterface g_controller_interface;
