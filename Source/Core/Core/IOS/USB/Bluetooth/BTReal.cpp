#include "Core/IOS/USB/Bluetooth/BTReal.h"

#include <algorithm>
#include <charconv>

#include <fmt/format.h>

#include "Common/Config/Config.h"
#include "Common/Logging/Log.h"
#include "Common/Network/Address.h"
#include "Common/PointerWrap.h"
#include "Common/Text/StringUtil.h"
#include "Core/Config/WiiSettings.h"
#include "Core/Core.h"
#include "Core/CoreTiming.h"
#include "Core/HW/Memmap.h"
#include "Core/IOS/IOS.h"
#include "Core/IOS/USB/Bluetooth/LibUSBBluetoothAdapter.h"
#include "Core/System.h"
#include "VideoCommon/UI/OnScreenDisplay.h"

namespace IOS::HLE
{
namespace
{
constexpr u16 OPCODE_VENDOR_FC4C = 0xFC4C;
constexpr u16 OPCODE_VENDOR_FC4F = 0xFC4F;
constexpr u16 OPCODE_DELETE_STORED_LINK_KEY = 0x0C12;
constexpr u16 OPCODE_RESET = 0x0C03;
constexpr u16 OPCODE_READ_BUFFER_SIZE = 0x1005;

constexpr u8 EVENT_CONNECTION_COMPLETE = 0x03;
constexpr u8 EVENT_QOS_SETUP_COMPLETE = 0x0D;
constexpr u8 EVENT_COMMAND_COMPLETE = 0x0E;
constexpr u8 EVENT_LINK_KEY_NOTIFICATION = 0x18;
constexpr u8 EVENT_VENDOR = 0xFF;
constexpr u8 SYNC_BUTTON_PRESSED = 0x08;
constexpr u8 SYNC_BUTTON_HELD = 0x09;
constexpr u8 SERVICE_TYPE_GUARANTEED = 2;

constexpr u8 ACL_PACKETS = 10;
constexpr u16 ACL_DATA_LENGTH = 339;
constexpr u8 SCO_DATA_LENGTH = 64;

constexpr std::array<u8, 3> RESET_COMMAND = {0x03, 0x0C, 0x00};
constexpr std::array<u8, 10> DELETE_ALL_LINK_KEYS = {0x12, 0x0C, 0x07, 0, 0, 0, 0, 0, 0, 0x01};

constexpr u32 STATE_MESSAGE_COLOR = 0xFFFFFF30;
bool s_state_warning_shown = false;

// The host time at which what the guest does now is due.
LibUSBBluetoothAdapter::Clock::time_point DueNow(Core::System& system)
{
  CoreTiming::CoreTimingManager& timing = system.GetCoreTiming();
  return timing.GetTargetHostTime(s64(timing.GetTicks()));
}

std::vector<u8> QoSSetup(u16 handle)
{
  std::vector<u8> command = {0x07, 0x08, 0x14, u8(handle), u8(handle >> 8), 0x00, 0x02};
  const auto put32 = [&](u32 value) {
    for (int i = 0; i < 4; ++i)
      command.push_back(u8(value >> (8 * i)));
  };
  put32(0xFFFFFFFF);
  put32(0xFFFFFFFF);
  put32(10000);
  put32(0xFFFFFFFF);
  return command;
}
}  // namespace

BluetoothRealDevice::BluetoothRealDevice(EmulationKernel& ios, const std::string& device_name)
    : BluetoothBaseDevice(ios, device_name)
{
  LoadLinkKeys();
}

BluetoothRealDevice::~BluetoothRealDevice()
{
  SaveLinkKeys();
}

std::optional<IPCReply> BluetoothRealDevice::Open(const OpenRequest& request)
{
  m_adapter.reset();
  m_adapter = std::make_unique<LibUSBBluetoothAdapter>();
  return Device::Open(request);
}

std::optional<IPCReply> BluetoothRealDevice::Close(u32 fd)
{
  m_hci_event_request.reset();
  m_acl_in_request.reset();
  m_fake_replies.clear();
  if (m_adapter)
  {
    LOG_INFO(IOS_WIIMOTE, "SendHCIResetCommand");
    m_adapter->IssueCommand(RESET_COMMAND);
    m_adapter.reset();
  }
  return Device::Close(fd);
}

std::optional<IPCReply> BluetoothRealDevice::IOCtlV(const IOCtlVRequest& request)
{
  switch (request.request)
  {
  case USB::IOCTLV_USBV0_CTRLMSG:
  {
    if (!request.HasNumberOfValidVectors(6, 1))
      return IPCReply(IPC_EINVAL);
    const USB::V0CtrlMessage message(m_ios, request);
    if (!message.HasValidData(message.length))
      return IPCReply(IPC_EINVAL);
    HandleCommand(message);
    return IPCReply(message.length);
  }
  case USB::IOCTLV_USBV0_BLKMSG:
  {
    if (!request.HasNumberOfValidVectors(2, 1))
      return IPCReply(IPC_EINVAL);
    USB::V0BulkMessage message(m_ios, request);
    if (!message.HasValidData(message.length))
      return IPCReply(IPC_EINVAL);
    if (message.endpoint == ACL_DATA_IN)
    {
      m_acl_in_request.emplace(std::move(message));
      DeliverAcl();
      return std::nullopt;
    }
    if (m_adapter)
    {
      const std::unique_ptr<u8[]> data = message.MakeBuffer(message.length);
      m_adapter->QueueBulkTransfer(message.endpoint, {data.get(), message.length},
                                   DueNow(GetSystem()));
    }
    return IPCReply(IPC_SUCCESS);
  }
  case USB::IOCTLV_USBV0_INTRMSG:
  {
    USB::V0IntrMessage message(m_ios, request);
    if (message.endpoint == HCI_EVENT)
    {
      if (!request.HasNumberOfValidVectors(2, 1) || !message.HasValidData(message.length))
        return IPCReply(IPC_EINVAL);
      m_hci_event_request.emplace(std::move(message));
      DeliverEvent();
      return std::nullopt;
    }
    LOG_ERROR(IOS_WIIMOTE, "IOCTLV_USBV0_INTRMSG: Unknown endpoint: 0x{:02x}", message.endpoint);
    [[fallthrough]];
  }
  default:
    LOG_ERROR(IOS_WIIMOTE, "IOCtlV: Unknown request: 0x{:08x}", request.request);
    return IPCReply(IPC_SUCCESS);
  }
}

void BluetoothRealDevice::HandleCommand(const USB::V0CtrlMessage& message)
{
  const std::unique_ptr<u8[]> command = message.MakeBuffer(message.length);
  const u16 opcode = message.length >= 2 ? u16(command[0] | command[1] << 8) : 0;
  const bool is_module = m_adapter && m_adapter->IsWiiModule();
  if (!is_module && (opcode == OPCODE_VENDOR_FC4C || opcode == OPCODE_VENDOR_FC4F))
  {
    m_fake_replies.push_back(opcode);
    return;
  }
  if (opcode == OPCODE_DELETE_STORED_LINK_KEY && message.length >= 3 + 7)
  {
    LOG_INFO(IOS_WIIMOTE, "HCI_CMD_DELETE_STORED_LINK_KEY");
    Address address;
    std::copy_n(command.get() + 3, address.size(), address.begin());
    if (command[9] != 0)
      m_link_keys.clear();
    else
      m_link_keys.erase(address);
  }
  if (!m_adapter)
    return;
  m_adapter->QueueControlTransfer(message.request_type, message.request, u8(message.value),
                                  u8(message.index), {command.get(), message.length},
                                  DueNow(GetSystem()));
  // An adapter forgets its stored pairings when it is reset; they are given back.
  if (opcode == OPCODE_RESET)
  {
    LOG_INFO(IOS_WIIMOTE, "SendHCIDeleteLinkKeyCommand");
    m_adapter->IssueCommand(DELETE_ALL_LINK_KEYS);
    SendHCIStoreLinkKeyCommand();
  }
}

bool BluetoothRealDevice::SendHCIStoreLinkKeyCommand()
{
  if (m_link_keys.empty() || !m_adapter)
    return false;
  const size_t count = std::min(m_link_keys.size(), MAX_LINK_KEYS_WRITTEN);
  LOG_INFO(IOS_WIIMOTE, "SendHCIStoreLinkKeyCommand num_link_keys: {}", count);
  std::vector<u8> command = {0x11, 0x0C, u8(22 * count + 1), u8(count)};
  auto entry = m_link_keys.begin();
  for (size_t i = 0; i < count; ++i, ++entry)
  {
    command.insert(command.end(), entry->first.begin(), entry->first.end());
    command.insert(command.end(), entry->second.begin(), entry->second.end());
  }
  m_adapter->IssueCommand(command);
  return true;
}

void BluetoothRealDevice::Update()
{
  DeliverEvent();
  DeliverAcl();
}

void BluetoothRealDevice::DeliverSyncEvent(u8 code, const char* message, const char* log)
{
  Core::DisplayMessage(message, 2000);
  LOG_NOTICE(IOS_WIIMOTE, "{}", log);
  const std::array<u8, 3> event = {EVENT_VENDOR, 0x01, code};
  const u32 size = std::min<u32>(u32(event.size()), m_hci_event_request->length);
  m_hci_event_request->FillBuffer(event.data(), size);
  m_hci_event_request->CompleteTransfer(s32(size));
  m_sync_button = SyncButton::Consumed;
  m_hci_event_request.reset();
}

void BluetoothRealDevice::DeliverEvent()
{
  if (!m_hci_event_request)
    return;
  const SyncButton button = m_sync_button;
  if (button == SyncButton::Clicked)
  {
    DeliverSyncEvent(SYNC_BUTTON_PRESSED, "Scanning for Wii Remotes",
                     "Faking 'sync button pressed' (0x08) event packet");
    return;
  }
  if (button == SyncButton::LongHeld)
  {
    DeliverSyncEvent(SYNC_BUTTON_HELD, "Reset saved Wii Remote pairings",
                     "Faking 'sync button held' (0x09) event packet");
    return;
  }
  if (!m_fake_replies.empty())
  {
    const u16 opcode = m_fake_replies.front();
    m_fake_replies.pop_front();
    const std::array<u8, 5> reply = {EVENT_COMMAND_COMPLETE, 0x03, 0x01, u8(opcode),
                                     u8(opcode >> 8)};
    const u32 size = std::min<u32>(u32(reply.size()), m_hci_event_request->length);
    m_hci_event_request->FillBuffer(reply.data(), size);
    m_hci_event_request->CompleteTransfer(s32(size));
    m_hci_event_request.reset();
    return;
  }
  if (!m_adapter)
    return;
  std::vector<u8> event = m_adapter->PopHciEvent();
  if (event.empty())
    return;
  FilterEvent(event);
  // Never beyond the buffer that the guest posted.
  const u32 size = std::min<u32>(u32(event.size()), m_hci_event_request->length);
  m_hci_event_request->FillBuffer(event.data(), size);
  m_hci_event_request->CompleteTransfer(s32(size));
  m_hci_event_request.reset();
}

void BluetoothRealDevice::DeliverAcl()
{
  if (!m_acl_in_request)
    return;
  // A missing adapter gives no data.
  if (!m_adapter)
    return;
  CoreTiming::CoreTimingManager& timing = GetSystem().GetCoreTiming();
  timing.Throttle(s64(timing.GetTicks()));
  const std::vector<u8> packet = m_adapter->PopAclPacket();
  if (packet.empty())
    return;
  const u32 size = std::min<u32>(u32(packet.size()), m_acl_in_request->length);
  m_acl_in_request->FillBuffer(packet.data(), size);
  m_acl_in_request->CompleteTransfer(s32(size));
  m_acl_in_request.reset();
}

void BluetoothRealDevice::FilterEvent(std::vector<u8>& event)
{
  if (event.size() >= 24 && event[0] == EVENT_LINK_KEY_NOTIFICATION)
  {
    LOG_INFO(IOS_WIIMOTE, "HCI_EVENT_LINK_KEY_NOTIFICATION");
    Address address;
    LinkKey key;
    std::copy_n(event.begin() + 2, address.size(), address.begin());
    std::copy_n(event.begin() + 8, key.size(), key.begin());
    m_link_keys.insert_or_assign(address, key);
  }
  if (m_adapter && m_adapter->IsWiiModule())
    return;

  // A successful answer that stops short of its ACL packet count is passed on as it came.
  if (event.size() >= 6 && event[0] == EVENT_COMMAND_COMPLETE &&
      u16(event[3] | event[4] << 8) == OPCODE_READ_BUFFER_SIZE &&
      (event[5] != 0 || event.size() >= 11))
  {
    u16 acl_packets = ACL_PACKETS;
    if (event[5] != 0)
    {
      LOG_ERROR(IOS_WIIMOTE, "HCI_CMD_READ_BUFFER_SIZE status: 0x{:02x}.", event[5]);
    }
    else
    {
      const u16 reported = u16(event[9] | event[10] << 8);
      if (reported < ACL_PACKETS)
      {
        LOG_WARNING(IOS_WIIMOTE, "HCI_CMD_READ_BUFFER_SIZE num_acl_pkts({}) < ACL_PKT_NUM({})",
                    reported, ACL_PACKETS);
        acl_packets = reported;
      }
    }
    // Status, ACL data length, SCO data length, ACL packets and SCO packets, as the module's.
    event.resize(13);
    event[1] = 11;
    event[5] = 0;
    event[6] = u8(ACL_DATA_LENGTH);
    event[7] = u8(ACL_DATA_LENGTH >> 8);
    event[8] = SCO_DATA_LENGTH;
    event[9] = u8(acl_packets);
    event[10] = u8(acl_packets >> 8);
    event[11] = 0;
    event[12] = 0;
    return;
  }
  if (event.size() >= 5 && event[0] == EVENT_CONNECTION_COMPLETE)
  {
    LOG_INFO(IOS_WIIMOTE, "Sending HCI_CMD_QOS_SETUP");
    m_adapter->IssueCommand(QoSSetup(u16(event[3] | event[4] << 8)));
    return;
  }
  if (event.size() >= 7 && event[0] == EVENT_QOS_SETUP_COMPLETE)
  {
    if (event[6] == SERVICE_TYPE_GUARANTEED)
      LOG_INFO(IOS_WIIMOTE, "Got HCI_EVENT_QOS_SETUP_COMPL HCI_SERVICE_TYPE_GUARANTEED");
    else
      LOG_WARNING(IOS_WIIMOTE, "Got HCI_EVENT_QOS_SETUP_COMPL service_type: {}", event[6]);
  }
}

void BluetoothRealDevice::UpdateSyncButtonState(bool held)
{
  SyncButton state = m_sync_button;
  if (state == SyncButton::Released && held)
  {
    m_sync_timer.Start();
    m_sync_button = SyncButton::Down;
    return;
  }
  if (state == SyncButton::Down)
  {
    if (held && m_sync_timer.ElapsedMs() > LONG_HOLD_MS)
      m_sync_button = SyncButton::LongHeld;
    else if (!held)
      m_sync_button = SyncButton::Clicked;
    return;
  }
  if (state == SyncButton::Consumed && !held)
    m_sync_button = SyncButton::Released;
}

void BluetoothRealDevice::TriggerSyncButtonPressedEvent()
{
  m_sync_button = SyncButton::Clicked;
}

void BluetoothRealDevice::TriggerSyncButtonHeldEvent()
{
  m_sync_button = SyncButton::LongHeld;
}

void BluetoothRealDevice::LoadLinkKeys()
{
  const std::string text = Config::BluetoothPassthrough::LinkKeys.Get();
  if (text.empty())
    return;
  for (const std::string& entry : SplitString(text, ','))
  {
    const size_t equals = entry.find('=');
    if (entry.empty() || equals == std::string::npos)
      continue;
    const std::string address_text = entry.substr(0, equals);
    const std::optional<Common::MacAddress> mac = Common::StringToMacAddress(address_text);
    if (!mac)
    {
      LOG_ERROR(IOS_WIIMOTE, "Malformed MAC address ({}). Skipping loading of current link key.",
                address_text);
      continue;
    }
    Address address;
    std::reverse_copy(mac->begin(), mac->end(), address.begin());
    LinkKey key{};
    const std::string_view key_text = std::string_view(entry).substr(equals + 1);
    for (size_t i = 0; i < key.size() && 2 * i + 2 <= key_text.size(); ++i)
    {
      const std::string_view pair = key_text.substr(2 * i, 2);
      u8 value = 0;
      const auto [end, error] = std::from_chars(pair.data(), pair.data() + 2, value, 16);
      key[i] = error == std::errc() && end == pair.data() + 2 ? value : 0;
    }
    m_link_keys.insert_or_assign(address, key);
  }
}

void BluetoothRealDevice::SaveLinkKeys() const
{
  std::string text;
  for (const auto& [address, key] : m_link_keys)
  {
    Common::MacAddress mac;
    std::reverse_copy(address.begin(), address.end(), mac.begin());
    if (!text.empty())
      text += ',';
    text += Common::MacAddressToString(mac) + '=';
    for (const u8 byte : key)
      text += fmt::format("{:02x}", byte);
  }
  SetBaseSetting(Config::BluetoothPassthrough::LinkKeys, text);
}

void BluetoothRealDevice::DoState(PointerWrap& p)
{
  bool passthrough = true;
  p.Do(passthrough);
  if (p.IsReading() && !passthrough)
  {
    Core::DisplayMessage("State needs Bluetooth passthrough to be disabled. Aborting load.", 4000);
    p.FailLoad();
    return;
  }
  Device::DoState(p);
  u32 event_address = m_hci_event_request ? m_hci_event_request->guest_request.address : 0;
  u32 acl_address = m_acl_in_request ? m_acl_in_request->guest_request.address : 0;
  p.Do(event_address, acl_address);
  if (p.IsReading())
  {
    // Rebuilt from the guest's own request blocks.
    const auto rebuild = [&](u32 address, auto& request) {
      request.reset();
      if (address != 0 && GetSystem().GetMemory().IsRangeInRAM(address, REQUEST_BLOCK_SIZE))
        request.emplace(m_ios, IOCtlVRequest(GetSystem(), address));
    };
    rebuild(event_address, m_hci_event_request);
    rebuild(acl_address, m_acl_in_request);
    OSD::AddMessage("If the savestate does not load correctly, disconnect all Wii Remotes and "
                    "reload it.",
                    5000, STATE_MESSAGE_COLOR);
  }
  else if (!std::exchange(s_state_warning_shown, true))
  {
    OSD::AddMessage("Savestates may not work with Bluetooth passthrough in all cases.\nThey will "
                    "only work if no remote is connected when restoring the state,\nor no remote "
                    "is disconnected after saving.",
                    10000, STATE_MESSAGE_COLOR);
  }
}
}  // namespace IOS::HLE
