// A real USB Bluetooth adapter for the pass-through Bluetooth module. One input transfer runs on
// each input endpoint (HCI events, ACL data) and fills a bounded queue; output transfers are
// submitted by a worker at the host time that matches the emulated time of the guest's request.
// HCI commands are metered by the controller's command credits, and one that is never answered is
// forgotten after a second.

#pragma once

#include <atomic>
#include <chrono>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "Common/CommonTypes.h"
#include "Common/Threading/LockFreeQueue.h"
#include "Common/Threading/WorkQueueThread.h"
#include "Common/Timer.h"
#include "Core/USB/LibusbUtils.h"

namespace IOS::HLE
{
class LibUSBBluetoothAdapter
{
public:
  using Clock = std::chrono::steady_clock;
  using Buffer = std::vector<u8>;

  static constexpr u16 WII_MODULE_VID = 0x057E;
  static constexpr u16 WII_MODULE_PID = 0x0305;
  static constexpr u8 HCI_EVENT_ENDPOINT = 0x81;
  static constexpr u8 ACL_IN_ENDPOINT = 0x82;
  static constexpr u8 ACL_OUT_ENDPOINT = 0x02;
  static constexpr size_t QUEUE_LIMIT = 100;
  static constexpr auto COMMAND_TIMEOUT = std::chrono::seconds(1);

  struct TimedTransfer
  {
    libusb_transfer* transfer;
    Clock::time_point due;
  };

  // Chooses, opens and starts an adapter; without one it alerts and stops the emulation.
  LibUSBBluetoothAdapter();
  ~LibUSBBluetoothAdapter();
  LibUSBBluetoothAdapter(const LibUSBBluetoothAdapter&) = delete;
  LibUSBBluetoothAdapter& operator=(const LibUSBBluetoothAdapter&) = delete;

  bool IsOpen() const { return m_handle != nullptr; }
  bool IsWiiModule() const { return m_vid == WII_MODULE_VID && m_pid == WII_MODULE_PID; }

  void QueueControlTransfer(u8 request_type, u8 request, u8 value, u8 index,
                            std::span<const u8> data, Clock::time_point due);
  void QueueBulkTransfer(u8 endpoint, std::span<const u8> data, Clock::time_point due);
  // The adapter's own commands, due now.
  void IssueCommand(std::span<const u8> command);
  // Waits for the command's Command Complete and copies its return parameters.
  bool IssueCommandAndWait(std::span<const u8> command, std::span<u8> result);

  // Empty when none has come.
  Buffer PopHciEvent();
  Buffer PopAclPacket();

  // What the command gate knows, for tests.
  u8 GetCredits() const { return m_credits; }
  size_t CommandsInFlight() const { return m_in_flight.size(); }
  size_t CommandsWaiting() const { return m_waiting.size(); }

private:
  struct InFlight
  {
    u16 opcode;
    Clock::time_point submitted;
  };

  bool OpenDevice(libusb_device* device, const libusb_device_descriptor& descriptor);
  void StartTransfers();
  libusb_transfer* NewTransfer(Buffer buffer);
  void PassThroughGate(TimedTransfer transfer);
  void SubmitCommand(TimedTransfer transfer);
  void LearnFromEvent(const Buffer& event);
  void ServiceCommandQueue();
  void FreeFinishedTransfers();
  void SubmitWhenDue(TimedTransfer transfer);
  void CheckStatus(const libusb_transfer& transfer);
  void Finished(libusb_transfer* transfer);

  static void LIBUSB_CALL HandleInputTransfer(libusb_transfer* transfer);
  static void LIBUSB_CALL HandleOutputTransfer(libusb_transfer* transfer);

  std::string m_last_open_error;
  std::shared_ptr<LibusbUtils::ContextHandle> m_context;
  libusb_device_handle* m_handle = nullptr;

  std::mutex m_mutex;
  bool m_running = true;
  Common::LockFreeQueue<libusb_transfer*> m_finished;
  Common::LockFreeQueue<Buffer> m_hci_events;
  Common::LockFreeQueue<Buffer> m_acl_packets;
  // Every transfer allocated, with the buffer it owns; only the emulation thread touches it.
  std::map<libusb_transfer*, Buffer> m_transfers;

  Common::WorkQueueThread<TimedTransfer> m_output_worker;
  PrecisionTimer m_timer;
  std::atomic<bool> m_error_shown = false;
  std::atomic<bool> m_hci_queue_warned = false;
  std::atomic<bool> m_acl_queue_warned = false;

  u16 m_vid = 0;
  u16 m_pid = 0;
  u8 m_credits = 1;
  std::deque<TimedTransfer> m_waiting;
  std::deque<InFlight> m_in_flight;
};
}  // namespace IOS::HLE
