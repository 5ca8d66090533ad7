/*
 * Keeps an interface's own table of USB devices in step with the scanner's. Open registers with
 * the scanner and takes the first set; later sets arrive through OnScannerUpdate or, in
 * deterministic runs, through Update. All of them end in ApplyDeviceSet, which compares the sets
 * under m_devices_mutex and calls the virtual change handlers.
 */
#include "Core/IOS/USB/Host.h"

#include "Common/Logging/Log.h"
#include "Core/Core.h"
#include "Core/IOS/IOS.h"
#include "Core/IOS/USB/Common.h"

namespace IOS::HLE
{
USBHost::USBHost(EmulationKernel& ios, std::string device_name)
    : Device(ios, std::move(device_name))
{
}

USBHost::~USBHost()
{
  StopListening();
}

void USBHost::StopListening()
{
  // The exchange makes a second call harmless, which matters because the destructor calls this
  // again after a derived class has.
  if (std::exchange(m_registered, false))
    m_ios.GetUSBScanner().RemoveClient(this);
}

std::optional<IPCReply> USBHost::Open(const OpenRequest&)
{
  if (!m_registered)
  {
    USBScanner& scanner = m_ios.GetUSBScanner();
    scanner.AddClient(this);
    // Without this wait the first Open could see an empty set, and the guest would find no
    // devices.
    scanner.WaitForInitialScan();
    ApplyDeviceSet(scanner.GetDevices());
    m_registered = true;
  }
  return IPCReply(IPC_SUCCESS);
}

void USBHost::OnScannerUpdate(const USBScanner::DeviceMap& devices)
{
  if (!Core::WantsDeterminism())
    ApplyDeviceSet(devices);
}

// While the run must be repeatable, changes reach the guest only here, on the emulation thread.
void USBHost::Update()
{
  if (Core::WantsDeterminism() && m_registered)
    ApplyDeviceSet(m_ios.GetUSBScanner().GetDevices());
}

// The devices are the host's, so they are not saved. Open does not mark the interface active:
// reporting every device again here would enter them a second time into the tables that the
// interfaces above restore.
void USBHost::DoState(PointerWrap& p)
{
  Device::DoState(p);
}

// The shared pointer keeps the device alive for the caller even if it is removed once the lock is
// released.
std::shared_ptr<USB::Device> USBHost::GetDeviceById(u64 device_id) const
{
  std::lock_guard lock(m_devices_mutex);
  const auto found = m_devices.find(device_id);
  return found != m_devices.end() ? found->second : nullptr;
}

// Going from {A, B} to {B, C} reports A removed, then C inserted, then one OnDeviceChangesDone.
// Devices are matched by id alone.
void USBHost::ApplyDeviceSet(const USBScanner::DeviceMap& devices)
{
  std::lock_guard lock(m_devices_mutex);
  bool changed = false;
  for (auto it = m_devices.begin(); it != m_devices.end();)
  {
    if (devices.contains(it->first))
    {
      ++it;
      continue;
    }
    // Holds the device past the erase, since the handler still needs it.
    const std::shared_ptr<USB::Device> device = it->second;
    LOG_INFO(IOS_USB, "{} - Removed device: {:04x}:{:04x}", GetDeviceName(), device->GetVid(),
             device->GetPid());
    it = m_devices.erase(it);
    OnDeviceChange(ChangeEvent::Removed, device);
    changed = true;
  }
  for (const auto& [id, device] : devices)
  {
    // A refused device is not recorded, so it is asked about again on the next update.
    if (m_devices.contains(id) || !AcceptsDevice(*device))
      continue;
    LOG_INFO(IOS_USB, "{} - New device: {:04x}:{:04x}", GetDeviceName(), device->GetVid(),
             device->GetPid());
    m_devices.emplace(id, device);
    OnDeviceChange(ChangeEvent::Inserted, device);
    changed = true;
  }
  if (changed)
    OnDeviceChangesDone();
}

void USBHost::OnDeviceChange(ChangeEvent, const std::shared_ptr<USB::Device>&) {}

void USBHost::OnDeviceChangesDone() {}

bool USBHost::AcceptsDevice(const USB::Device&) const
{
  return true;
}

std::optional<IPCReply> USBHost::SubmitGuestTransfer(const std::shared_ptr<USB::Device>& device,
                                                     u32 request_code,
                                                     const std::function<s32()>& submit)
{
  if (!device)
    return IPCReply(IPC_ENOENT);
  const s32 result = submit();
  if (result == IPC_SUCCESS)
    return std::nullopt;
  LOG_ERROR(IOS_USB, "[{:04x}:{:04x}] Failed to submit transfer (request {}): {}", device->GetVid(),
            device->GetPid(), request_code, device->GetErrorName(result));
  // Negative errors pass through unchanged; a positive result is no valid error and becomes
  // IPC_EINVAL.
  return IPCReply(result < 0 ? result : IPC_EINVAL);
}
}  // namespace IOS::HLE
