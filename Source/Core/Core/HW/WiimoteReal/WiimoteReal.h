// Real Wii Remotes and balance boards found on the host. Each is driven by a writer and a reader
// thread of its own; the five real-remote slots, the pool of remotes not yet assigned and the
// scanner that finds them are kept here too.

#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Common/CommonTypes.h"
#include "Common/Config/ConfigStore.h"
#include "Common/Threading/Event.h"
#include "Common/Threading/LockFreeQueue.h"
#include "Core/HW/WiimoteCommon/WiimoteSource.h"

namespace WiimoteReal
{
using Report = std::vector<u8>;

// The header byte of output reports on the device side.
constexpr u8 WR_SET_REPORT = 0x52;
constexpr std::size_t MAX_PAYLOAD = 23;

constexpr int BALANCE_BOARD_SLOT = 4;
constexpr int POOL_SLOT = 99;
constexpr int HOST_INPUT_SLOT = 55;
// How long the balance-board probe waits for the device's answers.
constexpr std::chrono::seconds BALANCE_BOARD_PROBE_TIME{3};

class Wiimote : public WiimoteCommon::WiimoteSource
{
public:
  Wiimote();
  ~Wiimote() override;
  Wiimote(const Wiimote&) = delete;
  Wiimote& operator=(const Wiimote&) = delete;

  void StartEmulation() override;
  void StopEmulation() override;
  u8 GetDeviceIndex() const override { return m_bt_device_index; }
  void SetDeviceIndex(u8 index) override { m_bt_device_index = index; }
  void PrepareInput(WiimoteEmu::DesiredState*, WiimoteCommon::SensorBarState) override {}
  void Update(const WiimoteEmu::DesiredState& target_state) override;
  void SendOutputReport(const u8* report, u32 size) override;
  u16 GetPressedButtons() override;

  // The device's path, by which the scanner knows it.
  virtual std::string GetDeviceId() const = 0;
  virtual bool IsOpen() const = 0;
  virtual void ActivationHook() {}
  virtual void DeactivationHook() {}

  // Starts the threads; false when the device could not be opened.
  bool Attach(int slot_index);
  int GetIndex() const { return m_index; }
  // A rumble pulse of 200 ms, and the status that ends it.
  void SendPrepareReports();
  void QueueReport(u8 report_id, const void* payload, std::size_t size);
  void PushOutputReport(Report report);
  void DrainReadQueue();
  bool PopReadReport(Report* report);
  // Linked no more: core buttons only, and nothing reaches a guest.
  void ResetToIdle();
  void SetCloseOnStop(bool close) { m_close_on_stop = close; }

  // Opens the device and asks it, without the threads.
  bool IsBalanceBoard();

protected:
  virtual bool OpenDevice() = 0;
  virtual void CloseDevice() = 0;
  // Into a buffer of MAX_PAYLOAD bytes, header first: the length, 0 on failure, -1 when no report
  // came in time.
  virtual int ReadRaw(u8* buffer) = 0;
  // With the 0x52 header: positive on success, 0 on failure.
  virtual int WriteRaw(const u8* data, std::size_t size) = 0;
  virtual void WakeReader() = 0;

  // Every back end's destructor calls this first, while the device is still there.
  void Teardown();

private:
  struct TimedReport
  {
    std::chrono::steady_clock::time_point time;
    Report data;
  };

  void RefreshSettings();
  bool Read();
  void WriteThread();
  void ReadThread();
  void CopyForBoardDump(const u8* data, std::size_t size, bool input);

  int m_index = -1;
  u8 m_bt_device_index = 0;
  Report m_last_input_report;
  bool m_close_on_stop = false;
  std::atomic<bool> m_is_linked = false;
  bool m_speaker_enabled_in_dolphin_config = false;
  bool m_speaker_enable = false;
  bool m_speaker_mute = false;
  bool m_rumble_state = false;

  std::atomic<bool> m_run_thread = false;
  std::thread m_write_thread;
  std::thread m_read_thread;
  Common::Event m_thread_ready_event;
  Common::LockFreeQueue<Report> m_read_reports;
  Common::LockFreeQueue<TimedReport> m_write_reports;
  Common::Event m_wiimote_thread_event;

  std::atomic<bool> m_speaker_setting = false;
  std::atomic<int> m_balance_board_dump_port = -1;
  ConfigListenerHandle m_config_listener = 0;
};

// What a back end of the scanner finds.
struct FindResult
{
  std::vector<std::unique_ptr<Wiimote>> wiimotes;
  std::vector<std::unique_ptr<Wiimote>> balance_boards;
};

class WiimoteScannerBackend
{
public:
  virtual ~WiimoteScannerBackend() = default;
  virtual void Update() {}
  virtual void RequestStop() {}
  // Also searches for new devices, where the host can.
  virtual FindResult FindNew() { return FindAttached(); }
  virtual FindResult FindAttached() = 0;
};

enum class ScanMode
{
  DoNotScan,
  Continuous,
  ScanOnce,
};

void Initialize(int mode);
void Shutdown();
void PauseAll();
void ResumeAll();
void StopAll();
void SetScanMode(ScanMode mode);
// The glue's word that a slot's source setting has changed.
void HandleSourceChange(int slot);
// From host input, when it refreshes its devices.
void RequestPopulate();

// Null unless a real remote sits in the slot.
WiimoteCommon::WiimoteSource* GetSlotSource(int slot);

void AddToPool(std::unique_ptr<Wiimote> remote);
// Destroys the remote later, on the pool thread, for callers that hold the remotes mutex or run in
// a settings listener.
void Retire(std::unique_ptr<Wiimote> remote);
// Fills the slots that want a real remote, and hands the rest to host input or takes host input's
// back. Runs under host input's population lock.
void ProcessPool();
bool ConnectToSlot(std::unique_ptr<Wiimote>& remote, int slot);
std::size_t CountPooledRemotes();

// For the back ends.
bool IsNewWiimote(const std::string& identifier);
void AddKnownDevice(const std::string& identifier);
bool IsValidDeviceName(std::string_view name);
bool IsWiimoteName(std::string_view name);
bool IsBalanceBoardName(std::string_view name);
bool IsValidDeviceId(u16 vendor_id, u16 product_id);
}  // namespace WiimoteReal
