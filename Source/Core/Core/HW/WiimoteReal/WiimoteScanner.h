// The scanner that asks the host's back ends for Wii Remotes, and the state that it shares with the
// remotes: the set of devices for which an object exists.

#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "Common/Threading/Event.h"
#include "Core/HW/WiimoteReal/WiimoteReal.h"

namespace WiimoteReal
{
std::mutex& GetKnownDeviceMutex();
// Guarded by GetKnownDeviceMutex.
std::unordered_set<std::string>& GetKnownDevices();

// Finds nothing: the place of a host interface that this build has not.
class WiimoteScannerNull final : public WiimoteScannerBackend
{
public:
  FindResult FindAttached() override { return {}; }
};

class WiimoteScanner
{
public:
  using BackendFactory = std::vector<std::unique_ptr<WiimoteScannerBackend>> (*)();

  void StartThread();
  void StopThread();
  void SetScanMode(ScanMode mode);
  void RequestPopulate();
  bool IsRunning() const { return m_scan_thread_running; }

  // The back ends that the scanner thread makes when it starts.
  static void SetBackendFactory(BackendFactory factory);

private:
  void ThreadFunc();
  void PoolThreadFunc();
  bool WantsToFind() const;

  std::vector<std::unique_ptr<WiimoteScannerBackend>> m_backends;
  std::mutex m_backends_mutex;
  std::thread m_scan_thread;
  std::atomic<bool> m_scan_thread_running = false;
  std::atomic<bool> m_populate_requested = false;
  Common::Event m_scan_event;
  std::atomic<ScanMode> m_scan_mode = ScanMode::DoNotScan;
};
}  // namespace WiimoteReal
