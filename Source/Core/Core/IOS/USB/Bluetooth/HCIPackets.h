// The records that the emulated Bluetooth controller exchanges with the guest: addresses, queued
// HCI events and ACL packets, and the opcodes and event codes it knows. HCI fields are
// little-endian.

#pragma once

#include <array>
#include <span>

#include "Common/CommonTypes.h"
#include "Common/FlatQueue.h"

namespace IOS::HLE
{
constexpr size_t MAX_WIIMOTES = 5;

// In HCI field order; the emulated remotes' last byte is their slot.
using BDAddress = std::array<u8, 6>;
constexpr BDAddress CONTROLLER_ADDRESS = {0x11, 0x02, 0x19, 0x79, 0x00, 0xFF};
constexpr BDAddress WiimoteAddress(u8 slot)
{
  return {0x11, 0x02, 0x19, 0x79, 0x00, slot};
}

// One complete HCI event: code, parameter length, parameters. States keep it as it stands.
struct SQueuedEvent
{
  static constexpr u32 MAX_SIZE = 1024;

  SQueuedEvent() = default;
  // Zero-filled.
  SQueuedEvent(u32 size, u16 connection_handle);

  std::array<u8, MAX_SIZE> buffer{};
  u32 size = 0;
  u16 connection_handle = 0;
  u16 padding = 0;
};
static_assert(sizeof(SQueuedEvent) == 1032);

// Builds an event of a known size field by field, little-endian.
class EventWriter
{
public:
  EventWriter(u8 code, u32 size, u16 connection_handle = 0);

  EventWriter& Put(u8 value);
  EventWriter& Put16(u16 value);
  EventWriter& Put(std::span<const u8> bytes);
  const SQueuedEvent& Get() const { return m_event; }

private:
  SQueuedEvent m_event;
  u32 m_position = 2;
};

// An ACL packet waiting for the guest's buffer: the L2CAP frame without the ACL header.
struct SQueuedACLPacket
{
  static constexpr u32 MAX_SIZE = 340;

  std::array<u8, MAX_SIZE> data{};
  u16 size = 0;
  u16 connection_handle = 0;
};
static_assert(sizeof(SQueuedACLPacket) == 344);

// The ACL header before every frame: handle and flags, payload length.
constexpr u32 ACL_HEADER_SIZE = 4;
constexpr u16 ACL_HANDLE_MASK = 0x0FFF;
// Packet boundary 2, the first packet of a higher-layer message; broadcast 0.
constexpr u16 ACL_FIRST_PACKET = 0x2000;
constexpr u32 HCI_COMMAND_HEADER_SIZE = 3;

enum HCIEvent : u8
{
  HCI_EVENT_INQUIRY_COMPL = 0x01,
  HCI_EVENT_INQUIRY_RESULT = 0x02,
  HCI_EVENT_CON_COMPL = 0x03,
  HCI_EVENT_CON_REQ = 0x04,
  HCI_EVENT_DISCON_COMPL = 0x05,
  HCI_EVENT_AUTH_COMPL = 0x06,
  HCI_EVENT_REMOTE_NAME_REQ_COMPL = 0x07,
  HCI_EVENT_READ_REMOTE_FEATURES_COMPL = 0x0B,
  HCI_EVENT_READ_REMOTE_VER_INFO_COMPL = 0x0C,
  HCI_EVENT_COMMAND_COMPL = 0x0E,
  HCI_EVENT_COMMAND_STATUS = 0x0F,
  HCI_EVENT_ROLE_CHANGE = 0x12,
  HCI_EVENT_NUM_COMPL_PKTS = 0x13,
  HCI_EVENT_MODE_CHANGE = 0x14,
  HCI_EVENT_RETURN_LINK_KEYS = 0x15,
  HCI_EVENT_READ_CLOCK_OFFSET_COMPL = 0x1C,
  HCI_EVENT_CON_PKT_TYPE_CHANGED = 0x1D,
};

enum HCIOpcode : u16
{
  HCI_CMD_INQUIRY = 0x0401,
  HCI_CMD_INQUIRY_CANCEL = 0x0402,
  HCI_CMD_CREATE_CON = 0x0405,
  HCI_CMD_DISCONNECT = 0x0406,
  HCI_CMD_ACCEPT_CON = 0x0409,
  HCI_CMD_LINK_KEY_REP = 0x040B,
  HCI_CMD_LINK_KEY_NEG_REP = 0x040C,
  HCI_CMD_CHANGE_CON_PACKET_TYPE = 0x040F,
  HCI_CMD_AUTH_REQ = 0x0411,
  HCI_CMD_REMOTE_NAME_REQ = 0x0419,
  HCI_CMD_READ_REMOTE_FEATURES = 0x041B,
  HCI_CMD_READ_REMOTE_VER_INFO = 0x041D,
  HCI_CMD_READ_CLOCK_OFFSET = 0x041F,
  HCI_CMD_SNIFF_MODE = 0x0803,
  HCI_CMD_WRITE_LINK_POLICY_SETTINGS = 0x080D,
  HCI_CMD_RESET = 0x0C03,
  HCI_CMD_SET_EVENT_FILTER = 0x0C05,
  HCI_CMD_WRITE_PIN_TYPE = 0x0C0A,
  HCI_CMD_READ_STORED_LINK_KEY = 0x0C0D,
  HCI_CMD_DELETE_STORED_LINK_KEY = 0x0C12,
  HCI_CMD_WRITE_LOCAL_NAME = 0x0C13,
  HCI_CMD_WRITE_PAGE_TIMEOUT = 0x0C18,
  HCI_CMD_WRITE_SCAN_ENABLE = 0x0C1A,
  HCI_CMD_WRITE_UNIT_CLASS = 0x0C24,
  HCI_CMD_HOST_BUFFER_SIZE = 0x0C33,
  HCI_CMD_WRITE_LINK_SUPERVISION_TIMEOUT = 0x0C37,
  HCI_CMD_WRITE_INQUIRY_SCAN_TYPE = 0x0C43,
  HCI_CMD_WRITE_INQUIRY_MODE = 0x0C45,
  HCI_CMD_WRITE_PAGE_SCAN_TYPE = 0x0C47,
  HCI_CMD_READ_LOCAL_VER = 0x1001,
  HCI_CMD_READ_LOCAL_FEATURES = 0x1003,
  HCI_CMD_READ_BUFFER_SIZE = 0x1005,
  HCI_CMD_READ_BDADDR = 0x1009,
  HCI_CMD_VENDOR_FC4C = 0xFC4C,
  HCI_CMD_VENDOR_FC4F = 0xFC4F,
};

// Commands of the vendor group.
constexpr u16 HCI_VENDOR_OPCODES = 0xFC00;
constexpr u8 HCI_PAGE_SCAN_ENABLE = 0x02;
constexpr u8 HCI_STATUS_CONNECTION_TIMEOUT = 0x08;
constexpr u8 HCI_REASON_REMOTE_USER_TERMINATED = 0x13;
}  // namespace IOS::HLE
