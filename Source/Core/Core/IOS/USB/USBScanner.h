// The system's one set of USB devices that the guest can reach: the host's devices that the
// pass-through setting lists, and the emulated ones that the settings switch on. Its thread keeps
// the set current while some USB interface of the guest listens, and tells each of them when the
// set changed.

#pragma once

#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "Common/CommonTypes.h"

namespace LibusbUtils
{
class ContextHandle;
}

namespace IOS::HLE
{
class EmulationKernel;
class USBHost;
namespace USB
{
class Device;
}

class USBScanner
{
public:
  using DeviceMap = std::map<u64, std::shared_ptr<USB::Device>>;

  explicit USBScanner(EmulationKernel& ios);
  ~USBScanner();
  USBScanner(const USBScanner&) = delete;
  USBScanner& operator=(const USBScanner&) = delete;

  // True when the client was not listening yet; the first client starts the thread.
  bool AddClient(USBHost* client);
  // True when it was; the last one stops the thread and empties the set.
  bool RemoveClient(USBHost* client);

  DeviceMap GetDevices() const;
  // Returns once the thread has completed a scan, or at once when it does not run.
  void WaitForInitialScan();

  // One scan on the caller's thread; true when the set changed.
  bool UpdateDevices();

private:
  void Start();
  void Stop();
  void ScanThread();
  DeviceMap BuildDeviceSet(const DeviceMap& current);
  void AddHostDevices(DeviceMap& devices, const DeviceMap& current);
  void AddEmulatedDevices(DeviceMap& devices, const DeviceMap& current);

  // Clients first, then the device set: a client that hears of a change reads the set.
  mutable std::mutex m_clients_mutex;
  std::set<USBHost*> m_clients;

  mutable std::mutex m_devices_mutex;
  DeviceMap m_devices;

  std::mutex m_thread_mutex;
  std::condition_variable m_thread_event;
  bool m_thread_running = false;
  bool m_first_scan_done = false;
  std::thread m_thread;

  EmulationKernel& m_ios;
  // Made on the first scan that looks for host devices.
  std::shared_ptr<LibusbUtils::ContextHandle> m_context;
};
}  // namespace IOS::HLE
