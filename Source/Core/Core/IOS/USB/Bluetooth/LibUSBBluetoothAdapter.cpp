/*
 * Moves HCI commands, events and ACL data between the emulation thread and a USB adapter through
 * asynchronous libusb transfers. Commands pass a credit gate and then a worker that submits them
 * when due, while ACL output goes straight to the worker. Input callbacks copy what arrives into
 * two queues and resubmit the same transfer. Popping an event also drives the gate: it learns the
 * credits, expires old commands, releases a waiting one and frees finished transfers, so waiting
 * commands move only while PopHciEvent keeps being called.
 */
#include "Core/IOS/USB/Bluetooth/LibUSBBluetoothAdapter.h"

#include <algorithm>
#include <cstring>
#include <thread>

#include <fmt/format.h>

#include "Common/Alert.h"
#include "Common/Logging/Log.h"
#include "Common/Swap.h"
#include "Core/Config/TimingSettings.h"
#include "Core/Config/WiiSettings.h"
#include "Core/Core.h"
#include "Core/IOS/USB/Bluetooth/RealtekFirmwareLoader.h"

namespace IOS::HLE
{
namespace
{
constexpr int INTERFACE = 0;
constexpr size_t INPUT_BUFFER_SIZE = 1024;
// The USB class codes of a Bluetooth controller: wireless controller, radio frequency, Bluetooth.
constexpr u8 BLUETOOTH_CLASS = 0xE0;
constexpr u8 RF_SUBCLASS = 0x01;
constexpr u8 BLUETOOTH_PROTOCOL = 0x01;
// Host to device, class request, addressed to the device: how USB carries an HCI command.
constexpr u8 ADAPTER_REQUEST_TYPE = 0x20;
constexpr u8 HCI_EVENT_COMMAND_COMPLETE = 0x0E;
constexpr u8 HCI_EVENT_COMMAND_STATUS = 0x0F;
constexpr s64 LONGEST_PLAIN_SLEEP_MS = 86'400'000;

// The opcode comes first, low byte first, so 03 0C gives 0x0C03. Input shorter than two bytes
// gives 0.
u16 OpcodeOf(std::span<const u8> command)
{
  return command.size() >= 2 ? u16(command[0] | command[1] << 8) : 0;
}
}  // namespace

LibUSBBluetoothAdapter::LibUSBBluetoothAdapter() : m_context(LibusbUtils::MakeContext())
{
  if (!m_context->IsValid())
    return;
  const int vid_setting = Config::BluetoothPassthrough::VID.Get();
  const int pid_setting = Config::BluetoothPassthrough::PID.Get();
  // Both ids must be set; -1 in either leaves the choice automatic.
  const bool configured = vid_setting != -1 && pid_setting != -1;

  LibusbUtils::Library& library = LibusbUtils::GetLibrary();
  // The callback returns true to go on and false to stop, so the search ends at the first adapter
  // that opens.
  const int result = m_context->GetDeviceList([&](libusb_device* device) {
    libusb_device_descriptor descriptor{};
    library.GetDeviceDescriptor(device, &descriptor);
    const auto [config_result, config] = LibusbUtils::MakeConfigDescriptor(device, 0);
    if (config_result != LIBUSB_SUCCESS)
    {
      LOG_ERROR(IOS_WIIMOTE, "Failed to get config descriptor for device {:04x}:{:04x}: {}",
                descriptor.idVendor, descriptor.idProduct, LibusbUtils::FormatError(config_result));
      return true;
    }
    const bool is_configured_device =
        descriptor.idVendor == vid_setting && descriptor.idProduct == pid_setting;
    if (configured && !is_configured_device)
      return true;
    const bool is_bluetooth = descriptor.bDeviceClass == BLUETOOTH_CLASS &&
                              descriptor.bDeviceSubClass == RF_SUBCLASS &&
                              descriptor.bDeviceProtocol == BLUETOOTH_PROTOCOL;
    // A device without the Bluetooth class still counts if the user configured its ids or the
    // Realtek table lists them.
    if (!is_bluetooth && !is_configured_device &&
        !IsKnownRealtekAdapter(descriptor.idVendor, descriptor.idProduct))
    {
      return true;
    }
    return !OpenDevice(device, descriptor);
  });
  if (result != LIBUSB_SUCCESS)
  {
    m_last_open_error =
        fmt::format(fmt::runtime(Common::GetTranslatedString("GetDeviceList failed: {0}")),
                    LibusbUtils::FormatError(result));
  }

  if (!m_handle)
  {
    // Empty means that no candidate was even tried. Otherwise the text is that of the latest
    // failure, as each one overwrites the one before.
    if (m_last_open_error.empty())
    {
      ALERT(false, Critical, IOS_WIIMOTE,
            "Could not find any usable Bluetooth USB adapter for Bluetooth Passthrough.\n\nThe "
            "emulated console will now stop.");
    }
    else
    {
      ALERT(false, Critical, IOS_WIIMOTE,
            "Could not find any usable Bluetooth USB adapter for Bluetooth Passthrough.\nThe "
            "following error occurred when Corvane tried to use an adapter:\n{0}\n\nThe emulated "
            "console will now stop.",
            m_last_open_error);
    }
    Core::QueueHostJob([](Core::System& system) { Core::Stop(system); });
    return;
  }

  // Both directions must run before InitRealtekAdapter: its commands leave through the worker, and
  // it waits for events that the input transfers bring.
  StartTransfers();
  m_output_worker.Start("Bluetooth Output",
                        [this](TimedTransfer transfer) { SubmitWhenDue(transfer); });
  if (IsRealtekVendor(m_vid) || IsKnownRealtekAdapter(m_vid, m_pid))
  {
    LOG_INFO(IOS_WIIMOTE, "Initializing Realtek Bluetooth device: {:04x}:{:04x}", m_vid, m_pid);
    if (!InitRealtekAdapter(*this))
    {
      ALERT_WARNING("Failed to initialize Realtek Bluetooth device.\n\nBluetooth passthrough will "
                    "probably not work.");
    }
  }
}

// Members are set only once the interface is claimed, so a non-null m_handle means an adapter
// ready for transfers. Each failure after the open closes the handle, and the search can try the
// next device.
bool LibUSBBluetoothAdapter::OpenDevice(libusb_device* device,
                                        const libusb_device_descriptor& descriptor)
{
  LibusbUtils::Library& library = LibusbUtils::GetLibrary();
  libusb_device_handle* handle = nullptr;
  if (const int result = library.Open(device, &handle); result != LIBUSB_SUCCESS)
  {
    m_last_open_error =
        fmt::format(fmt::runtime(Common::GetTranslatedString(
                        "Failed to open Bluetooth device {:04x}:{:04x}: {}")),
                    descriptor.idVendor, descriptor.idProduct, LibusbUtils::FormatError(result));
    return false;
  }
  // Windows never detaches by itself.
  if (library.SetAutoDetachKernelDriver(handle, true) != LIBUSB_SUCCESS)
  {
    const int result = library.DetachKernelDriver(handle, INTERFACE);
    // A platform that cannot detach, or an interface without a driver, does not rule out the claim
    // that follows.
    if (result < 0 && result != LIBUSB_ERROR_NOT_SUPPORTED && result != LIBUSB_ERROR_NOT_FOUND)
    {
      m_last_open_error = fmt::format(
          fmt::runtime(Common::GetTranslatedString("Failed to detach kernel driver for BT "
                                                   "passthrough: {0}")),
          LibusbUtils::FormatError(result));
      library.Close(handle);
      return false;
    }
  }
  if (const int result = library.ClaimInterface(handle, INTERFACE); result < 0)
  {
    m_last_open_error = fmt::format(fmt::runtime(Common::GetTranslatedString(
                                        "Failed to claim interface for BT passthrough: {0}")),
                                    LibusbUtils::FormatError(result));
    library.Close(handle);
    return false;
  }

  m_handle = handle;
  m_vid = descriptor.idVendor;
  m_pid = descriptor.idProduct;
  const auto text = [&](u8 index) {
    return LibusbUtils::GetStringDescriptor(handle, index).value_or("?");
  };
  LOG_NOTICE(IOS_WIIMOTE, "Using device {:04x}:{:04x} (rev {:x}) for Bluetooth: {} {} {}", m_vid,
             m_pid, descriptor.bcdDevice, text(descriptor.iManufacturer), text(descriptor.iProduct),
             text(descriptor.iSerialNumber));
  return true;
}

// The buffer is stored beside its transfer. Map entries stay in place when others come and go, so
// the data pointer given to libusb holds until FreeFinishedTransfers erases the entry.
libusb_transfer* LibUSBBluetoothAdapter::NewTransfer(Buffer buffer)
{
  libusb_transfer* transfer = LibusbUtils::GetLibrary().AllocTransfer(0);
  m_transfers.emplace(transfer, std::move(buffer));
  return transfer;
}

void LibUSBBluetoothAdapter::StartTransfers()
{
  for (const u8 endpoint : {HCI_EVENT_ENDPOINT, ACL_IN_ENDPOINT})
  {
    libusb_transfer* transfer = NewTransfer(Buffer(INPUT_BUFFER_SIZE));
    u8* data = m_transfers[transfer].data();
    if (endpoint == HCI_EVENT_ENDPOINT)
    {
      // The final 0 means no timeout, so the transfer stays pending while the adapter is silent.
      libusb_fill_interrupt_transfer(transfer, m_handle, endpoint, data, int(INPUT_BUFFER_SIZE),
                                     HandleInputTransfer, this, 0);
    }
    else
    {
      libusb_fill_bulk_transfer(transfer, m_handle, endpoint, data, int(INPUT_BUFFER_SIZE),
                                HandleInputTransfer, this, 0);
    }
    if (const int result = LibusbUtils::GetLibrary().SubmitTransfer(transfer); result < 0)
    {
      LOG_ERROR(IOS_WIIMOTE, "libusb_submit_transfer: {}", LibusbUtils::FormatError(result));
      // A transfer that was not submitted gets no callback, so it is handed over here; otherwise
      // the destructor would wait for it forever.
      Finished(transfer);
    }
  }
}

// The order matters: commands are drained, the worker stops, m_running ends the resubmission, and
// only then are the transfers cancelled and collected. Cancelling earlier would let the worker or
// a callback submit one afterwards, and the handle may close only when none is left.
LibUSBBluetoothAdapter::~LibUSBBluetoothAdapter()
{
  if (!m_handle)
    return;
  // Popping takes answers, sends waiting commands and expires old ones, so this ends even if the
  // adapter never answers.
  while (!m_waiting.empty() || !m_in_flight.empty())
  {
    PopHciEvent();
    std::this_thread::yield();
  }
  m_output_worker.Shutdown();
  {
    std::lock_guard lock(m_mutex);
    m_running = false;
  }
  LibusbUtils::Library& library = LibusbUtils::GetLibrary();
  // Finished transfers may still be in the map, but their pointers are valid because only this
  // thread frees them. Cancelling one of those just returns an error, which is ignored.
  for (const auto& [transfer, buffer] : m_transfers)
    library.CancelTransfer(transfer);
  // Cancellation is asynchronous: a transfer may be freed only after its callback has queued it.
  while (!m_transfers.empty())
  {
    m_finished.WaitForItem();
    FreeFinishedTransfers();
  }
  // A callback pushes its transfer with the mutex held and may still be waking waiters after the
  // transfer was taken; once the mutex is free it has left the queue, which can then go.
  {
    std::lock_guard lock(m_mutex);
  }
  if (const int result = library.ReleaseInterface(m_handle, INTERFACE); result < 0)
    LOG_WARNING(IOS_WIIMOTE, "libusb_release_interface failed: {}",
                LibusbUtils::FormatError(result));
  library.Close(m_handle);
}

void LibUSBBluetoothAdapter::QueueControlTransfer(u8 request_type, u8 request, u8 value, u8 index,
                                                  std::span<const u8> data, Clock::time_point due)
{
  if (!m_handle)
  {
    LOG_ERROR(IOS_WIIMOTE, "HCI command 0x{:04x} failed: no Bluetooth adapter is open",
              OpcodeOf(data));
    return;
  }
  // libusb wants the 8-byte setup packet and the data in one buffer, so a 3-byte command takes 11
  // bytes. The setup is filled first because libusb_fill_control_transfer reads the length from
  // it.
  Buffer buffer(LIBUSB_CONTROL_SETUP_SIZE + data.size());
  libusb_fill_control_setup(buffer.data(), request_type, request, value, index, u16(data.size()));
  std::ranges::copy(data, buffer.begin() + LIBUSB_CONTROL_SETUP_SIZE);
  libusb_transfer* transfer = NewTransfer(std::move(buffer));
  libusb_fill_control_transfer(transfer, m_handle, m_transfers[transfer].data(),
                               HandleOutputTransfer, this, 0);
  PassThroughGate({transfer, due});
}

void LibUSBBluetoothAdapter::QueueBulkTransfer(u8 endpoint, std::span<const u8> data,
                                               Clock::time_point due)
{
  if (!m_handle)
  {
    LOG_ERROR(IOS_WIIMOTE, "ACL transfer of {} bytes failed: no Bluetooth adapter is open",
              data.size());
    return;
  }
  libusb_transfer* transfer = NewTransfer(Buffer(data.begin(), data.end()));
  Buffer& buffer = m_transfers[transfer];
  libusb_fill_bulk_transfer(transfer, m_handle, endpoint, buffer.data(), int(buffer.size()),
                            HandleOutputTransfer, this, 0);
  // ACL data uses no command credits and so skips the gate.
  m_output_worker.Push({transfer, due});
}

void LibUSBBluetoothAdapter::IssueCommand(std::span<const u8> command)
{
  QueueControlTransfer(ADAPTER_REQUEST_TYPE, 0, 0, 0, command, Clock::now());
}

// Blocks the caller and polls PopHciEvent, which also keeps the gate moving. Other events that
// arrive meanwhile are discarded, so it belongs in setup, before the guest needs them.
bool LibUSBBluetoothAdapter::IssueCommandAndWait(std::span<const u8> command, std::span<u8> result)
{
  const u16 opcode = OpcodeOf(command);
  IssueCommand(command);
  for (;;)
  {
    const Buffer event = PopHciEvent();
    if (event.empty())
    {
      // Nothing is left to wait for: the command timed out, got only a Command Status, or was not
      // queued because no adapter is open.
      if (m_waiting.empty() && m_in_flight.empty())
        return false;
      std::this_thread::yield();
      continue;
    }
    if (event[0] != HCI_EVENT_COMMAND_COMPLETE)
      continue;
    if (event.size() < 5)
    {
      LOG_ERROR(IOS_WIIMOTE, "Undersized hci_command_compl_ep");
      continue;
    }
    if (u16(event[3] | event[4] << 8) != opcode)
      continue;
    // Return parameters start at byte 5, after the event code, length, credits and opcode. A
    // 2-byte result needs an event of at least 7 bytes.
    if (event.size() < result.size() + 5)
    {
      LOG_ERROR(IOS_WIIMOTE, "Undersized command result");
      return false;
    }
    std::copy_n(event.begin() + 5, result.size(), result.begin());
    return true;
  }
}

// A command goes out while the controller has credit for it; the rest wait their turn.
void LibUSBBluetoothAdapter::PassThroughGate(TimedTransfer transfer)
{
  // SubmitCommand also lowers m_credits. From 4 credits two commands go out at once (0 < 4, 1 < 3)
  // and the third waits, as 2 < 2 fails. Passing this test means at least one credit, so the
  // decrement cannot wrap.
  if (m_in_flight.size() < m_credits)
    SubmitCommand(transfer);
  else
    m_waiting.push_back(transfer);
}

void LibUSBBluetoothAdapter::SubmitCommand(TimedTransfer transfer)
{
  const u8* command = transfer.transfer->buffer + LIBUSB_CONTROL_SETUP_SIZE;
  const size_t size = size_t(transfer.transfer->length) - LIBUSB_CONTROL_SETUP_SIZE;
  // The timeout runs from the due time if that lies ahead, since the worker holds the transfer
  // until then. A command due in 300 ms expires after about 1.3 s.
  m_in_flight.push_back({OpcodeOf({command, size}), std::max(transfer.due, Clock::now())});
  --m_credits;
  m_output_worker.Push(transfer);
}

LibUSBBluetoothAdapter::Buffer LibUSBBluetoothAdapter::PopHciEvent()
{
  Buffer event;
  if (m_hci_events.Pop(event))
    LearnFromEvent(event);
  // Runs even when no event came, which lets commands time out on a silent adapter.
  ServiceCommandQueue();
  return event;
}

LibUSBBluetoothAdapter::Buffer LibUSBBluetoothAdapter::PopAclPacket()
{
  Buffer packet;
  m_acl_packets.Pop(packet);
  return packet;
}

// Command Complete has its opcode at byte 3, Command Status at byte 4 behind an extra status byte;
// in both the credit count sits just before it. The first byte can be read unchecked because empty
// packets are not queued.
void LibUSBBluetoothAdapter::LearnFromEvent(const Buffer& event)
{
  size_t opcode_offset;
  if (event[0] == HCI_EVENT_COMMAND_COMPLETE)
    opcode_offset = 3;
  else if (event[0] == HCI_EVENT_COMMAND_STATUS)
    opcode_offset = 4;
  else
    return;
  if (event.size() < opcode_offset + 2)
  {
    LOG_WARNING(IOS_WIIMOTE, "Undersized HCI event");
    return;
  }
  m_credits = event[opcode_offset - 1];
  const u16 opcode = u16(event[opcode_offset] | event[opcode_offset + 1] << 8);
  // Of several commands with the same opcode the oldest is taken as answered. Opcode 0 reports
  // credits without answering a command, so it draws no warning.
  const auto found = std::ranges::find(m_in_flight, opcode, &InFlight::opcode);
  if (found != m_in_flight.end())
    m_in_flight.erase(found);
  else if (opcode != 0)
    LOG_WARNING(IOS_WIIMOTE, "Unexpected opcode acknowledgement: 0x{:04x}", opcode);
}

void LibUSBBluetoothAdapter::ServiceCommandQueue()
{
  if (!m_in_flight.empty())
  {
    const Clock::time_point now = Clock::now();
    while (!m_in_flight.empty() && now - m_in_flight.front().submitted > COMMAND_TIMEOUT)
    {
      LOG_WARNING(IOS_WIIMOTE, "HCI command 0x{:04x} timed out.", m_in_flight.front().opcode);
      m_in_flight.pop_front();
      // The lost answer would have brought new credits. Without this grant a count of 0 would hold
      // back the waiting commands.
      if (m_in_flight.empty())
        m_credits = 1;
    }
  }
  else
  {
    // With nothing in flight the count returns to 1, whatever was last reported, so a report of 0
    // cannot stall the queue.
    m_credits = 1;
  }
  // At most one waiting command leaves per call; the next needs another pop.
  if (!m_waiting.empty() && m_in_flight.size() < m_credits)
  {
    const TimedTransfer next = m_waiting.front();
    m_waiting.pop_front();
    SubmitCommand(next);
  }
  FreeFinishedTransfers();
}

void LibUSBBluetoothAdapter::FreeFinishedTransfers()
{
  libusb_transfer* transfer;
  while (m_finished.Pop(transfer))
  {
    LibusbUtils::GetLibrary().FreeTransfer(transfer);
    m_transfers.erase(transfer);
  }
}

void LibUSBBluetoothAdapter::Finished(libusb_transfer* transfer)
{
  std::lock_guard lock(m_mutex);
  m_finished.Push(transfer);
}

// Shows the messages once per run of failures: exchange tells whether they were already shown, and
// the next completed or cancelled transfer arms them again.
void LibUSBBluetoothAdapter::CheckStatus(const libusb_transfer& transfer)
{
  if (transfer.status == LIBUSB_TRANSFER_COMPLETED || transfer.status == LIBUSB_TRANSFER_CANCELLED)
  {
    m_error_shown = false;
    return;
  }
  LOG_ERROR(IOS_WIIMOTE, "libusb transfer failed: {}", libusb_error_name(int(transfer.status)));
  if (!m_error_shown.exchange(true))
  {
    Core::DisplayMessage("Failed to send a command to the Bluetooth adapter.", 10000);
    Core::DisplayMessage("It may not be compatible with passthrough mode.", 10000);
  }
}

void LibUSBBluetoothAdapter::HandleInputTransfer(libusb_transfer* transfer)
{
  auto* self = static_cast<LibUSBBluetoothAdapter*>(transfer->user_data);
  if (transfer->status == LIBUSB_TRANSFER_COMPLETED)
  {
    const bool is_event = transfer->endpoint == HCI_EVENT_ENDPOINT;
    Common::LockFreeQueue<Buffer>& queue = is_event ? self->m_hci_events : self->m_acl_packets;
    std::atomic<bool>& warned = is_event ? self->m_hci_queue_warned : self->m_acl_queue_warned;
    // With 100 packets queued the new one is dropped, but the transfer still goes back to the
    // adapter. The warning is logged once until there is room again.
    if (queue.Size() >= QUEUE_LIMIT)
    {
      if (!warned.exchange(true))
      {
        LOG_WARNING(IOS_WIIMOTE, "{} queue is too long. Packets will be dropped.",
                    is_event ? "HCI" : "ACL");
      }
    }
    else
    {
      // To callers of the pop functions an empty buffer means that nothing has come, so a
      // zero-length transfer must not be queued.
      if (transfer->actual_length > 0)
        queue.Push(Buffer(transfer->buffer, transfer->buffer + transfer->actual_length));
      warned = false;
    }
  }
  self->CheckStatus(*transfer);

  // Held over both the test and the submission. The destructor clears m_running under this mutex,
  // so no input transfer can be resubmitted once it starts cancelling.
  std::lock_guard lock(self->m_mutex);
  if (self->m_running)
  {
    const int result = LibusbUtils::GetLibrary().SubmitTransfer(transfer);
    if (result == LIBUSB_SUCCESS)
      return;
    LOG_ERROR(IOS_WIIMOTE, "HandleInputTransfer libusb_submit_transfer: {}",
              LibusbUtils::FormatError(result));
  }
  // Pushed directly, because Finished would lock the mutex that is already held.
  self->m_finished.Push(transfer);
}

void LibUSBBluetoothAdapter::HandleOutputTransfer(libusb_transfer* transfer)
{
  auto* self = static_cast<LibUSBBluetoothAdapter*>(transfer->user_data);
  self->CheckStatus(*transfer);
  self->Finished(transfer);
}

void LibUSBBluetoothAdapter::SubmitWhenDue(TimedTransfer transfer)
{
  if (Config::Core::PrecisionFrameTiming.Get())
  {
    m_timer.SleepUntil(transfer.due);
  }
  else
  {
    while (Clock::now() < transfer.due)
    {
      // Rounding up avoids a run of zero-length sleeps at the end: 0.3 ms left becomes 1 ms. The
      // loop then checks the clock again, as a capped sleep may end before the due time.
      const auto remaining =
          std::chrono::ceil<std::chrono::milliseconds>(transfer.due - Clock::now());
      std::this_thread::sleep_for(
          std::chrono::milliseconds(std::min<s64>(remaining.count(), LONGEST_PLAIN_SLEEP_MS)));
    }
  }
  if (const int result = LibusbUtils::GetLibrary().SubmitTransfer(transfer.transfer); result < 0)
  {
    LOG_ERROR(IOS_WIIMOTE, "libusb_submit_transfer: {}", LibusbUtils::FormatError(result));
    // No callback follows a failed submission. A command stays in m_in_flight until it times out.
    Finished(transfer.transfer);
  }
}
}  // namespace IOS::HLE
