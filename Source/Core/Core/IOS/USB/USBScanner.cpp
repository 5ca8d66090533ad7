/*
 * Rebuilds the map of reachable USB devices on a thread and compares its ids with the last one.
 * When they differ, the new map is stored first and then handed to the registered clients. The
 * thread runs from the first AddClient until a RemoveClient leaves no client. Separate mutexes
 * guard the clients, the map and the thread's flags, and none is held while a new map is built.
 */
#include "Core/IOS/USB/USBScanner.h"

#include <algorithm>
#include <chrono>

#include "Common/Logging/Log.h"
#include "Common/Threading/Thread.h"
#include "Core/Config/WiiSettings.h"
#include "Core/Core.h"
#include "Core/IOS/USB/Common.h"
#include "Core/IOS/USB/Emulated/Infinity.h"
#include "Core/IOS/USB/Emulated/LogitechMic.h"
#include "Core/IOS/USB/Emulated/Skylanders/SkylanderPortal.h"
#include "Core/IOS/USB/Emulated/WiiSpeak.h"
#include "Core/IOS/USB/Host.h"
#include "Core/IOS/USB/LibusbDevice.h"
#include "Core/NetPlay/NetPlay.h"
#include "Core/USB/LibusbUtils.h"

namespace IOS::HLE
{
namespace
{
constexpr auto SCAN_INTERVAL = std::chrono::milliseconds(50);

bool SameIds(const USBScanner::DeviceMap& a, const USBScanner::DeviceMap& b)
{
  // Maps iterate in id order, so a pairwise look is enough: {1, 3} and {1, 2} differ at the second
  // pair. Objects need no comparing, as Keep carries them over.
  return std::ranges::equal(a, b, [](const auto& x, const auto& y) { return x.first == y.first; });
}

// A device that was present before stays the same object, with its state.
template <typename Make>
void Keep(USBScanner::DeviceMap& devices, const USBScanner::DeviceMap& current, u64 id, Make make)
{
  const auto found = current.find(id);
  devices.emplace(id, found != current.end() ? found->second : make());
}
}  // namespace

USBScanner::USBScanner(EmulationKernel& ios) : m_ios(ios) {}

USBScanner::~USBScanner()
{
  Stop();
}

bool USBScanner::AddClient(USBHost* client)
{
  bool added;
  {
    std::lock_guard lock(m_clients_mutex);
    added = m_clients.insert(client).second;
  }
  // Does nothing while the thread runs; a client that joins then finds the devices already present
  // through GetDevices.
  Start();
  return added;
}

bool USBScanner::RemoveClient(USBHost* client)
{
  bool removed;
  bool last;
  {
    std::lock_guard lock(m_clients_mutex);
    removed = m_clients.erase(client) != 0;
    last = m_clients.empty();
  }
  if (last)
  {
    // The clients lock is released by now, because a scan in progress may need it to finish and
    // Stop waits for that scan. Clearing comes after Stop, or that scan could fill the map again.
    Stop();
    std::lock_guard lock(m_devices_mutex);
    m_devices.clear();
  }
  return removed;
}

USBScanner::DeviceMap USBScanner::GetDevices() const
{
  std::lock_guard lock(m_devices_mutex);
  return m_devices;
}

void USBScanner::WaitForInitialScan()
{
  std::unique_lock lock(m_thread_mutex);
  m_thread_event.wait(lock, [this] { return !m_thread_running || m_first_scan_done; });
}

void USBScanner::Start()
{
  std::lock_guard lock(m_thread_mutex);
  if (m_thread_running)
    return;
  m_thread_running = true;
  // Reset for each new thread, or WaitForInitialScan would return because of an earlier thread's
  // scan.
  m_first_scan_done = false;
  m_thread = std::thread([this] { ScanThread(); });
}

void USBScanner::Stop()
{
  {
    std::lock_guard lock(m_thread_mutex);
    if (!m_thread_running)
      return;
    m_thread_running = false;
  }
  m_thread_event.notify_all();
  // Joined without the lock, which ScanThread must take again before it can see the flag and
  // leave.
  m_thread.join();
}

void USBScanner::ScanThread()
{
  SetCurrentThreadName("USB Scan Thread");
  std::unique_lock lock(m_thread_mutex);
  while (m_thread_running)
  {
    lock.unlock();
    UpdateDevices();
    lock.lock();
    if (!m_first_scan_done)
    {
      m_first_scan_done = true;
      m_thread_event.notify_all();
    }
    // The interval counts from the end of a scan; Stop cuts it short.
    m_thread_event.wait_for(lock, SCAN_INTERVAL, [this] { return !m_thread_running; });
  }
}

bool USBScanner::UpdateDevices()
{
  DeviceMap devices = BuildDeviceSet(GetDevices());
  {
    std::lock_guard lock(m_devices_mutex);
    if (SameIds(devices, m_devices))
      return false;
    m_devices = devices;
  }
  // The map's lock is free again, so a client may call GetDevices from OnScannerUpdate. The
  // clients lock is held, so it must not call AddClient or RemoveClient there.
  std::lock_guard lock(m_clients_mutex);
  for (USBHost* client : m_clients)
    client->OnScannerUpdate(devices);
  return true;
}

USBScanner::DeviceMap USBScanner::BuildDeviceSet(const DeviceMap& current)
{
  DeviceMap devices;
  if (!Core::WantsDeterminism())
    AddHostDevices(devices, current);
  if (!NetPlay::IsNetPlayRunning())
    AddEmulatedDevices(devices, current);
  return devices;
}

void USBScanner::AddHostDevices(DeviceMap& devices, const DeviceMap& current)
{
  const std::set<std::pair<u16, u16>> wanted = GetUSBPassthroughDevices();
  if (wanted.empty())
    return;
  if (!m_context)
    m_context = LibusbUtils::MakeContext();
  if (!m_context->IsValid())
    return;
  LibusbUtils::Library& library = LibusbUtils::GetLibrary();
  const int result = m_context->GetDeviceList([&](libusb_device* device) {
    libusb_device_descriptor descriptor;
    if (library.GetDeviceDescriptor(device, &descriptor) != LIBUSB_SUCCESS ||
        !wanted.contains({descriptor.idVendor, descriptor.idProduct}))
    {
      return true;
    }
    // Each part has its own bits: 1234:5678 on bus 1 at address 5 becomes 0x123456780105, so two
    // devices of the same model stay apart.
    const u64 id = u64(descriptor.idVendor) << 32 | u64(descriptor.idProduct) << 16 |
                   u64(library.GetBusNumber(device)) << 8 | library.GetDeviceAddress(device);
    Keep(devices, current, id,
         [&] { return std::make_shared<USB::LibusbDevice>(m_ios, m_context, device, descriptor); });
    return true;
  });
  if (result != LIBUSB_SUCCESS)
    LOG_WARNING(IOS_USB, "Failed to get the device list: {}", LibusbUtils::FormatError(result));
}

void USBScanner::AddEmulatedDevices(DeviceMap& devices, const DeviceMap& current)
{
  if (Config::EmulatedUSBDevices::EmulateSkylanderPortal.Get())
  {
    Keep(devices, current, SkylanderPortalDevice::DEVICE_ID,
         [this] { return std::make_shared<SkylanderPortalDevice>(m_ios); });
  }
  if (Config::EmulatedUSBDevices::EmulateInfinityBase.Get())
  {
    Keep(devices, current, InfinityBaseDevice::DEVICE_ID,
         [this] { return std::make_shared<InfinityBaseDevice>(m_ios); });
  }
  if (Config::EmulatedUSBDevices::EmulateWiiSpeak.Get())
  {
    Keep(devices, current, USB::WiiSpeak::DEVICE_ID,
         [this] { return std::make_shared<USB::WiiSpeak>(m_ios); });
  }
  for (u8 index = 0; index < std::size(Config::EmulatedUSBDevices::EmulateLogitechMic); ++index)
  {
    if (!Config::EmulatedUSBDevices::EmulateLogitechMic[index].Get())
      continue;
    Keep(devices, current, USB::LogitechMic::IdOf(index),
         [this, index] { return std::make_shared<USB::LogitechMic>(m_ios, index); });
  }
}
}  // namespace IOS::HLE
