/*
 * Turns each HCI command into the events that the guest expects as its answer. ExecuteHCICommand
 * finds the opcode in two tables, checks the length, and either completes the command at once or
 * passes it to HandleCommandForLink, which may consult or change a link. Answers are built with
 * EventWriter and go through QueueEvent, so they leave in the order in which they were made. The
 * request that carried the command is replied to separately, after its events are queued. Every
 * size given to EventWriter includes the two header bytes.
 */
#include <algorithm>

#include "Common/Logging/Log.h"
#include "Common/Text/Hex.h"
#include "Core/IOS/IOS.h"
#include "Core/IOS/USB/Bluetooth/BTEmu.h"
#include "Core/IOS/USB/Bluetooth/WiimoteDevice.h"

// The emulated controller's answers to HCI commands, and the events that it raises by itself.

namespace IOS::HLE
{
namespace
{
constexpr u8 HCI_VERSION = 0x03;
constexpr u16 HCI_REVISION = 0x40A7;
constexpr u8 LMP_VERSION = 0x03;
constexpr u16 LMP_SUBVERSION = 0x430E;
constexpr u16 MANUFACTURER = 0x000F;
constexpr u8 LOCAL_FEATURES[] = {0xFF, 0xFF, 0x8D, 0xFE, 0x9B, 0xF9, 0x00, 0x80};
constexpr u16 ACL_DATA_PACKET_LENGTH = 339;
constexpr u8 SCO_DATA_PACKET_LENGTH = 64;
constexpr u16 TOTAL_ACL_DATA_PACKETS = 10;
constexpr u16 TOTAL_SCO_DATA_PACKETS = 0;
constexpr u16 CLOCK_OFFSET = 0x3818;
constexpr u16 MAX_NUM_KEYS = 255;
constexpr u8 STATUS_SUCCESS = 0;
constexpr u8 LINK_TYPE_ACL = 1;
constexpr u8 SNIFF_MODE = 2;
constexpr size_t REMOTE_NAME_SIZE = 248;

// Reads low byte first, with no bounds check; the parameter sizes in the command tables are what
// keep these reads inside the command.
u16 Read16(std::span<const u8> data, size_t offset)
{
  return u16(data[offset] | data[offset + 1] << 8);
}

BDAddress ReadAddress(std::span<const u8> data)
{
  BDAddress address;
  std::copy_n(data.begin(), address.size(), address.begin());
  return address;
}

// One row of the command tables. ExecuteHCICommand enforces parameter_size before a handler runs,
// so a handler that reads further into its parameters needs a larger value in its row.
struct CommandInfo
{
  u16 opcode;
  // The bytes read from the command; a shorter command is dropped.
  u8 parameter_size;
  // Null keeps the command out of the log.
  const char* log_name;
};

// The commands whose whole answer is a Command Complete with only the status.
constexpr CommandInfo STATUS_ONLY_COMMANDS[] = {
    {HCI_CMD_INQUIRY_CANCEL, 0, "HCI_CMD_INQUIRY_CANCEL"},
    {HCI_CMD_RESET, 0, "HCI_CMD_RESET"},
    {HCI_CMD_SET_EVENT_FILTER, 2, "HCI_CMD_SET_EVENT_FILTER:"},
    {HCI_CMD_WRITE_PIN_TYPE, 1, "HCI_CMD_WRITE_PIN_TYPE:"},
    {HCI_CMD_WRITE_LOCAL_NAME, 248, "HCI_CMD_WRITE_LOCAL_NAME:"},
    {HCI_CMD_WRITE_PAGE_TIMEOUT, 2, "HCI_CMD_WRITE_PAGE_TIMEOUT:"},
    {HCI_CMD_WRITE_UNIT_CLASS, 3, "HCI_CMD_WRITE_UNIT_CLASS:"},
    {HCI_CMD_HOST_BUFFER_SIZE, 7, "HCI_CMD_HOST_BUFFER_SIZE:"},
    {HCI_CMD_WRITE_INQUIRY_SCAN_TYPE, 1, "HCI_CMD_WRITE_INQUIRY_SCAN_TYPE:"},
    {HCI_CMD_WRITE_INQUIRY_MODE, 1, "HCI_CMD_WRITE_INQUIRY_MODE:"},
    {HCI_CMD_WRITE_PAGE_SCAN_TYPE, 1, "HCI_CMD_WRITE_PAGE_SCAN_TYPE:"},
};

// The rest of the commands that are known by name.
constexpr CommandInfo COMMANDS[] = {
    {HCI_CMD_INQUIRY, 5, "HCI_CMD_INQUIRY:"},
    {HCI_CMD_CREATE_CON, 13, "HCI_CMD_CREATE_CON"},
    {HCI_CMD_DISCONNECT, 3, "HCI_CMD_DISCONNECT"},
    {HCI_CMD_ACCEPT_CON, 7, "HCI_CMD_ACCEPT_CON"},
    {HCI_CMD_LINK_KEY_REP, 22, "HCI_CMD_LINK_KEY_REP"},
    {HCI_CMD_LINK_KEY_NEG_REP, 6, "HCI_CMD_LINK_KEY_NEG_REP"},
    {HCI_CMD_CHANGE_CON_PACKET_TYPE, 4, "HCI_CMD_CHANGE_CON_PACKET_TYPE"},
    {HCI_CMD_AUTH_REQ, 2, "HCI_CMD_AUTH_REQ"},
    {HCI_CMD_REMOTE_NAME_REQ, 10, "HCI_CMD_REMOTE_NAME_REQ"},
    {HCI_CMD_READ_REMOTE_FEATURES, 2, "HCI_CMD_READ_REMOTE_FEATURES"},
    {HCI_CMD_READ_REMOTE_VER_INFO, 2, "HCI_CMD_READ_REMOTE_VER_INFO"},
    {HCI_CMD_READ_CLOCK_OFFSET, 2, "HCI_CMD_READ_CLOCK_OFFSET"},
    {HCI_CMD_SNIFF_MODE, 10, "HCI_CMD_SNIFF_MODE"},
    {HCI_CMD_WRITE_LINK_POLICY_SETTINGS, 4, "HCI_CMD_WRITE_LINK_POLICY_SETTINGS"},
    {HCI_CMD_READ_STORED_LINK_KEY, 7, "HCI_CMD_READ_STORED_LINK_KEY:"},
    {HCI_CMD_DELETE_STORED_LINK_KEY, 7, "HCI_OCF_DELETE_STORED_LINK_KEY"},
    {HCI_CMD_WRITE_SCAN_ENABLE, 1, nullptr},
    {HCI_CMD_WRITE_LINK_SUPERVISION_TIMEOUT, 4, "HCI_CMD_WRITE_LINK_SUPERVISION_TIMEOUT"},
    {HCI_CMD_READ_LOCAL_VER, 0, "HCI_CMD_READ_LOCAL_VER:"},
    {HCI_CMD_READ_LOCAL_FEATURES, 0, "HCI_CMD_READ_LOCAL_FEATURES:"},
    {HCI_CMD_READ_BUFFER_SIZE, 0, "HCI_CMD_READ_BUFFER_SIZE:"},
    {HCI_CMD_READ_BDADDR, 0, "HCI_CMD_READ_BDADDR:"},
};

// Null when the opcode is not in the table. The search is linear, so the rows need no particular
// order.
const CommandInfo* FindCommand(std::span<const CommandInfo> table, u16 opcode)
{
  const auto found = std::ranges::find(table, opcode, &CommandInfo::opcode);
  return found != table.end() ? &*found : nullptr;
}
}  // namespace

// Tells the guest that a command has been taken up, with its result to follow in a later event.
// The literal 1 is the number of further commands that the guest may send.
void BluetoothEmuDevice::SendCommandStatus(u16 opcode)
{
  QueueEvent(
      EventWriter(HCI_EVENT_COMMAND_STATUS, 6).Put(STATUS_SUCCESS).Put(1).Put16(opcode).Get());
  LOG_INFO(IOS_WIIMOTE, "Event: Command Status (Opcode: {:#06x})", opcode);
}

void BluetoothEmuDevice::SendCommandComplete(u16 opcode, std::span<const u8> parameters)
{
  // Five bytes hold the header, the command allowance and the opcode, and one more holds the
  // status. READ_BDADDR, with a 6-byte address, therefore makes an event of 12 bytes whose length
  // byte says 10.
  EventWriter event(HCI_EVENT_COMMAND_COMPL, u32(5 + 1 + parameters.size()));
  QueueEvent(event.Put(1).Put16(opcode).Put(STATUS_SUCCESS).Put(parameters).Get());
}

// What an unknown command gets: no return parameters at all, not even a status.
void BluetoothEmuDevice::SendCommandCompleteWithoutStatus(u16 opcode)
{
  QueueEvent(EventWriter(HCI_EVENT_COMMAND_COMPL, 5).Put(1).Put16(opcode).Get());
}

void BluetoothEmuDevice::SendConnectionComplete(const BDAddress& address, u8 status)
{
  // The handle is computed from the address even when no remote has it, so on a failure it only
  // fills the field and names no link.
  const u16 handle = HandleForAddress(address);
  QueueEvent(EventWriter(HCI_EVENT_CON_COMPL, 13, handle)
                 .Put(status)
                 .Put16(handle)
                 .Put(address)
                 .Put(LINK_TYPE_ACL)
                 .Put(0)
                 .Get());
}

// False means that the handle belongs to no slot and that no event was queued.
bool BluetoothEmuDevice::SendDisconnectionComplete(u16 handle, u8 reason)
{
  if (!FindByHandle(handle))
    return false;
  QueueEvent(EventWriter(HCI_EVENT_DISCON_COMPL, 6, handle)
                 .Put(STATUS_SUCCESS)
                 .Put16(handle)
                 .Put(reason)
                 .Get());
  return true;
}

void BluetoothEmuDevice::SendInquiryComplete(u8 responses)
{
  QueueEvent(EventWriter(HCI_EVENT_INQUIRY_COMPL, 4).Put(STATUS_SUCCESS).Put(responses).Get());
}

// The guest answers with an accept or another command; until then, nothing about the link changes
// here.
void BluetoothEmuDevice::SendConnectionRequest(const WiimoteDevice& wiimote)
{
  QueueEvent(EventWriter(HCI_EVENT_CON_REQ, 12)
                 .Put(wiimote.GetAddress())
                 .Put(wiimote.GetClass())
                 .Put(LINK_TYPE_ACL)
                 .Get());
}

void BluetoothEmuDevice::SendCompletedPacketCounts()
{
  // The size is 2 + 1 + 5 * 4 = 23: the header, the number of handles, then a handle and a count
  // for each slot. Three frames taken by slot 2 appear as 0x0102 and 3, with zero counts for idle
  // slots.
  EventWriter event(HCI_EVENT_NUM_COMPL_PKTS, 23);
  event.Put(u8(MAX_WIIMOTES));
  u32 total = 0;
  for (size_t slot = 0; slot < MAX_WIIMOTES; ++slot)
  {
    const u16 count = u16(m_completed_packets[slot]);
    event.Put16(u16(0x100 + slot)).Put16(count);
    total += count;
  }
  // The counts start again from zero, so each frame is reported once. The event is built before
  // the total is known, and is simply not queued when nothing was completed.
  m_completed_packets = {};
  if (total > 0)
    QueueEvent(event.Get());
}

void BluetoothEmuDevice::ExecuteHCICommand(const USB::V0CtrlMessage& message)
{
  // The same minimum as in the check that IOCtlV made, so the header bytes can be read even when
  // the message claims to be shorter.
  const u32 available = std::max<u32>(message.length, HCI_COMMAND_HEADER_SIZE);
  const std::unique_ptr<u8[]> bytes = message.MakeBuffer(available);
  const u16 opcode = u16(bytes[0] | bytes[1] << 8);
  const std::span<const u8> parameters(bytes.get() + HCI_COMMAND_HEADER_SIZE,
                                       available - HCI_COMMAND_HEADER_SIZE);

  const CommandInfo* status_only = FindCommand(STATUS_ONLY_COMMANDS, opcode);
  const CommandInfo* command = status_only ? status_only : FindCommand(COMMANDS, opcode);
  // The comparison uses the bytes really supplied, not the length byte in the command. A command
  // that is too short gets no event, but its USB request is still answered at the end.
  if (command && parameters.size() < command->parameter_size)
  {
    LOG_ERROR(IOS_WIIMOTE, "HCI command {:#06x} of {} parameter bytes is too short, and is dropped",
              opcode, parameters.size());
  }
  else if (command)
  {
    if (command->log_name)
      LOG_INFO(IOS_WIIMOTE, "Command: {}", command->log_name);
    if (status_only)
      SendCommandComplete(opcode, {});
    else
      HandleCommandForLink(opcode, parameters);
  }
  else if (opcode == HCI_CMD_VENDOR_FC4C || opcode == HCI_CMD_VENDOR_FC4F)
  {
    if (opcode == HCI_CMD_VENDOR_FC4F)
      LOG_INFO(IOS_WIIMOTE, "Command: CommandVendorSpecific_FC4F: (callstack WUDiRemovePatch)");
    // The command's own length byte may claim more than was supplied, so the smaller of the two
    // limits what is logged.
    LOG_INFO(IOS_WIIMOTE, "Data: {}",
             BytesToHexString(parameters.first(std::min<size_t>(parameters.size(), bytes[2]))));
    SendCommandComplete(opcode, {});
  }
  else
  {
    if (opcode >= HCI_VENDOR_OPCODES)
      LogVendorCommand(opcode, parameters.first(std::min<size_t>(parameters.size(), bytes[2])));
    SendCommandCompleteWithoutStatus(opcode);
  }
  // Reached on every path, including dropped and unknown commands; without it the guest's control
  // request would stay open. The events are queued first.
  m_ios.ScheduleIPCReply(message.guest_request, message.length, 0);
}

void BluetoothEmuDevice::LogVendorCommand(u16 opcode, std::span<const u8> parameters) const
{
  LOG_ERROR(IOS_WIIMOTE, "Command: vendor specific: {:#06x} (ocf: {:#x})", opcode, opcode & 0x3FF);
  for (const u8 byte : parameters)
    LOG_ERROR(IOS_WIIMOTE, "  {:02x}", byte);
}

void BluetoothEmuDevice::HandleCommandForLink(u16 opcode, std::span<const u8> parameters)
{
  // Shared by the commands that begin with a connection handle. The status is queued before the
  // handle is looked up, so an unknown handle still gets a Command Status, but no completing
  // event.
  const auto with_handle = [&](auto&& answer) {
    SendCommandStatus(opcode);
    const u16 handle = Read16(parameters, 0);
    if (WiimoteDevice* wiimote = FindByHandle(handle))
      answer(*wiimote, handle);
  };

  // Each row of COMMANDS has a case here. A row added without one would be logged and then get no
  // event at all.
  switch (opcode)
  {
  case HCI_CMD_INQUIRY:
    return CommandInquiry(opcode);
  case HCI_CMD_CREATE_CON:
    return CommandCreateConnection(opcode, ReadAddress(parameters));
  case HCI_CMD_DISCONNECT:
  {
    SendCommandStatus(opcode);
    const u16 handle = Read16(parameters, 0);
    // The completion is queued before the link is told, so anything that the link sends in
    // response comes after it.
    SendDisconnectionComplete(handle, parameters[2]);
    if (WiimoteDevice* wiimote = FindByHandle(handle))
      wiimote->OnHostDisconnect(parameters[2]);
    return;
  }
  case HCI_CMD_ACCEPT_CON:
    return CommandAcceptConnection(opcode, ReadAddress(parameters), parameters[6]);
  case HCI_CMD_LINK_KEY_REP:
  case HCI_CMD_LINK_KEY_NEG_REP:
    // The answer repeats the remote's address, the first six parameter bytes.
    return SendCommandComplete(opcode, parameters.first(6));
  case HCI_CMD_CHANGE_CON_PACKET_TYPE:
    return with_handle([&](WiimoteDevice&, u16 handle) {
      QueueEvent(EventWriter(HCI_EVENT_CON_PKT_TYPE_CHANGED, 7, handle)
                     .Put(STATUS_SUCCESS)
                     .Put16(handle)
                     .Put16(Read16(parameters, 2))
                     .Get());
    });
  case HCI_CMD_AUTH_REQ:
    return with_handle([&](WiimoteDevice&, u16 handle) {
      QueueEvent(
          EventWriter(HCI_EVENT_AUTH_COMPL, 5, handle).Put(STATUS_SUCCESS).Put16(handle).Get());
    });
  case HCI_CMD_REMOTE_NAME_REQ:
  {
    SendCommandStatus(opcode);
    const BDAddress address = ReadAddress(parameters);
    if (const WiimoteDevice* wiimote = FindByAddress(address))
    {
      // The event has a fixed name field of 248 bytes. At most 247 are copied into the zeroed
      // array, so the name always ends in a zero. The whole event is 2 + 1 + 6 + 248 = 257 bytes.
      std::array<u8, REMOTE_NAME_SIZE> name{};
      std::copy_n(wiimote->GetName().begin(), std::min(wiimote->GetName().size(), name.size() - 1),
                  name.begin());
      QueueEvent(EventWriter(HCI_EVENT_REMOTE_NAME_REQ_COMPL, 257)
                     .Put(STATUS_SUCCESS)
                     .Put(address)
                     .Put(name)
                     .Get());
    }
    return;
  }
  case HCI_CMD_READ_REMOTE_FEATURES:
    return with_handle([&](WiimoteDevice& wiimote, u16 handle) {
      QueueEvent(EventWriter(HCI_EVENT_READ_REMOTE_FEATURES_COMPL, 13, handle)
                     .Put(STATUS_SUCCESS)
                     .Put16(handle)
                     .Put(wiimote.GetFeatures())
                     .Get());
    });
  case HCI_CMD_READ_REMOTE_VER_INFO:
    return with_handle([&](WiimoteDevice& wiimote, u16 handle) {
      QueueEvent(EventWriter(HCI_EVENT_READ_REMOTE_VER_INFO_COMPL, 10, handle)
                     .Put(STATUS_SUCCESS)
                     .Put16(handle)
                     .Put(wiimote.GetLMPVersion())
                     .Put16(MANUFACTURER)
                     .Put16(wiimote.GetLMPSubVersion())
                     .Get());
    });
  case HCI_CMD_READ_CLOCK_OFFSET:
    return with_handle([&](WiimoteDevice&, u16 handle) {
      QueueEvent(EventWriter(HCI_EVENT_READ_CLOCK_OFFSET_COMPL, 7, handle)
                     .Put(STATUS_SUCCESS)
                     .Put16(handle)
                     .Put16(CLOCK_OFFSET)
                     .Get());
    });
  case HCI_CMD_SNIFF_MODE:
    return with_handle([&](WiimoteDevice&, u16 handle) {
      // The guest is told that sniff mode has begun with the interval at offset 2, the first value
      // after the handle; the later parameters are not used.
      QueueEvent(EventWriter(HCI_EVENT_MODE_CHANGE, 8, handle)
                     .Put(STATUS_SUCCESS)
                     .Put16(handle)
                     .Put(SNIFF_MODE)
                     .Put16(Read16(parameters, 2))
                     .Get());
    });
  case HCI_CMD_WRITE_LINK_POLICY_SETTINGS:
    return SendCommandStatus(opcode);
  case HCI_CMD_READ_STORED_LINK_KEY:
    return CommandReadStoredLinkKey(opcode, ReadAddress(parameters), parameters[6]);
  case HCI_CMD_DELETE_STORED_LINK_KEY:
    return CommandDeleteStoredLinkKey(opcode, ReadAddress(parameters));
  case HCI_CMD_WRITE_SCAN_ENABLE:
    // RequestConnection reads this value: while its page scan bit is clear, remotes cannot ask the
    // guest for a connection.
    m_scan_enable = parameters[0];
    return SendCommandComplete(opcode, {});
  case HCI_CMD_WRITE_LINK_SUPERVISION_TIMEOUT:
    // Only the handle is returned; the timeout itself is not stored.
    return SendCommandComplete(opcode, parameters.first(2));
  case HCI_CMD_READ_LOCAL_VER:
  {
    // Values of two bytes go out low byte first, so the revision 0x40A7 becomes A7 40.
    const u8 version[] = {HCI_VERSION,        u8(HCI_REVISION),       u8(HCI_REVISION >> 8),
                          LMP_VERSION,        u8(MANUFACTURER),       u8(MANUFACTURER >> 8),
                          u8(LMP_SUBVERSION), u8(LMP_SUBVERSION >> 8)};
    return SendCommandComplete(opcode, version);
  }
  case HCI_CMD_READ_LOCAL_FEATURES:
    return SendCommandComplete(opcode, LOCAL_FEATURES);
  case HCI_CMD_READ_BUFFER_SIZE:
  {
    // Seven bytes: the ACL length, the SCO length, then the two packet totals. 339 is 0x0153 and
    // goes out as 53 01.
    const u8 sizes[] = {u8(ACL_DATA_PACKET_LENGTH),      u8(ACL_DATA_PACKET_LENGTH >> 8),
                        SCO_DATA_PACKET_LENGTH,          u8(TOTAL_ACL_DATA_PACKETS),
                        u8(TOTAL_ACL_DATA_PACKETS >> 8), u8(TOTAL_SCO_DATA_PACKETS),
                        u8(TOTAL_SCO_DATA_PACKETS >> 8)};
    return SendCommandComplete(opcode, sizes);
  }
  case HCI_CMD_READ_BDADDR:
    return SendCommandComplete(opcode, m_controller_address);
  }
}

// At most one remote answers an inquiry: the first that can be found.
void BluetoothEmuDevice::CommandInquiry(u16 opcode)
{
  SendCommandStatus(opcode);
  // The search follows slot order, so when several remotes are discoverable the lowest slot wins
  // and the others have to wait for a later inquiry.
  const auto found = std::ranges::find_if(
      m_wiimotes, [](const std::unique_ptr<WiimoteDevice>& w) { return w->IsDiscoverable(); });
  if (found == m_wiimotes.end())
    return SendInquiryComplete(0);

  const WiimoteDevice& wiimote = **found;
  // One response of 2 + 1 + 6 + 3 + 3 + 2 = 17 bytes: header, count, address, three scan fields,
  // class and clock offset. The inquiry complete event comes after it and repeats the count of 1.
  QueueEvent(EventWriter(HCI_EVENT_INQUIRY_RESULT, 17)
                 .Put(1)
                 .Put(wiimote.GetAddress())
                 .Put(1)
                 .Put(0)
                 .Put(0)
                 .Put(wiimote.GetClass())
                 .Put16(CLOCK_OFFSET)
                 .Get());
  SendInquiryComplete(1);
}

// Here the guest calls the remote. An address that no slot has and a remote that does not take the
// call look the same to the guest: both end in a connection timeout.
void BluetoothEmuDevice::CommandCreateConnection(u16 opcode, const BDAddress& address)
{
  SendCommandStatus(opcode);
  WiimoteDevice* wiimote = FindByAddress(address);
  const bool connected = wiimote && wiimote->OnPaged();
  SendConnectionComplete(address, connected ? STATUS_SUCCESS : HCI_STATUS_CONNECTION_TIMEOUT);
}

// Completes what RequestConnection began. When the link agrees and the guest asked for role 0, a
// role change event is queued ahead of the connection complete event. A refusal or an unknown
// address gives only the timeout.
void BluetoothEmuDevice::CommandAcceptConnection(u16 opcode, const BDAddress& address, u8 role)
{
  SendCommandStatus(opcode);
  WiimoteDevice* wiimote = FindByAddress(address);
  const bool accepted = wiimote && wiimote->OnConnectionAccepted();
  if (accepted && role == 0 && FindByAddress(address))
  {
    QueueEvent(
        EventWriter(HCI_EVENT_ROLE_CHANGE, 10).Put(STATUS_SUCCESS).Put(address).Put(0).Get());
  }
  SendConnectionComplete(address, accepted ? STATUS_SUCCESS : HCI_STATUS_CONNECTION_TIMEOUT);
}

// The keys travel in an event of their own, and the Command Complete after it carries just the
// totals. Any read_all value but 1 gives an empty key event and a count of zero; the address is
// not used.
void BluetoothEmuDevice::CommandReadStoredLinkKey(u16 opcode, const BDAddress&, u8 read_all)
{
  u8 keys = 0;
  if (read_all == 1)
  {
    keys = u8(MAX_WIIMOTES);
    // Each remote takes 22 bytes, 6 of address and 16 of key, so five of them make 3 + 22 * 5 =
    // 113.
    EventWriter event(HCI_EVENT_RETURN_LINK_KEYS, 3 + 22 * MAX_WIIMOTES);
    event.Put(keys);
    for (const std::unique_ptr<WiimoteDevice>& wiimote : m_wiimotes)
      event.Put(wiimote->GetAddress()).Put(wiimote->GetLinkKey());
    QueueEvent(event.Get());
  }
  else
  {
    LOG_ERROR(IOS_WIIMOTE, "CommandReadStoredLinkKey isn't looking for all devices");
    QueueEvent(EventWriter(HCI_EVENT_RETURN_LINK_KEYS, 3).Put(0).Get());
  }
  // Two values of two bytes, low byte first: the capacity, 255 as FF 00, and the number of keys
  // returned, which is 5 or 0.
  const u8 counts[] = {u8(MAX_NUM_KEYS), u8(MAX_NUM_KEYS >> 8), keys, 0};
  SendCommandComplete(opcode, counts);
}

void BluetoothEmuDevice::CommandDeleteStoredLinkKey(u16 opcode, const BDAddress& address)
{
  if (!FindByAddress(address))
    return;
  // No key is removed from a link, and the answer accordingly reports zero deleted keys, as a
  // two-byte count.
  const u8 deleted[] = {0, 0};
  SendCommandComplete(opcode, deleted);
  LOG_ERROR(IOS_WIIMOTE, "HCI: CommandDeleteStoredLinkKey... Probably the security for linking "
                         "has failed. Could be a problem with loading the SCONF");
}
}  // namespace IOS::HLE
