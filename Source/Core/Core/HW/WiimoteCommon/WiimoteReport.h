// The HID reports that a Wii Remote and the console exchange, and the layouts of those that both
// the emulated and the real remotes read or build. Buttons are little-endian; addresses and sizes
// of memory requests are big-endian.

#pragma once

#include <array>

#include "Common/CommonTypes.h"
#include "Common/Register.h"

namespace WiimoteCommon
{
// The HID transaction header of output reports: DATA, output.
constexpr u8 HID_TYPE_DATA_OUTPUT = 0xA2;

enum class OutputReportID : u8
{
  Rumble = 0x10,
  LED = 0x11,
  ReportMode = 0x12,
  IRLogicEnable = 0x13,
  SpeakerEnable = 0x14,
  RequestStatus = 0x15,
  WriteData = 0x16,
  ReadData = 0x17,
  SpeakerData = 0x18,
  SpeakerMute = 0x19,
  IRLogicEnable2 = 0x1A,
};

enum class InputReportID : u8
{
  Status = 0x20,
  ReadDataReply = 0x21,
  Ack = 0x22,
  ReportCore = 0x30,
  ReportCoreAccel = 0x31,
  ReportCoreExt8 = 0x32,
  ReportCoreAccelIR12 = 0x33,
  ReportCoreExt19 = 0x34,
  ReportCoreAccelExt16 = 0x35,
  ReportCoreIR10Ext9 = 0x36,
  ReportCoreAccelIR10Ext6 = 0x37,
  ReportExt21 = 0x3D,
  ReportInterleave1 = 0x3E,
  ReportInterleave2 = 0x3F,
};

// The acknowledgement's and the read reply's error codes.
enum class ErrorCode : u8
{
  Success = 0,
  Busy = 4,
  InvalidSpace = 6,
  // The bus device did not take or give every byte.
  Nack = 7,
  InvalidAddress = 8,
};

// The address spaces of memory requests.
enum class AddressSpace : u8
{
  EEPROM = 0,
  I2CBus = 1,
  I2CBusAlt = 2,
  Invalid = 3,
};

// Byte 0 of every output report's payload.
struct OutputFlags : Register<u8>
{
  constexpr bool Rumble() const { return Bit<0>(); }
  constexpr bool AckRequested() const { return Bit<1>(); }
  constexpr bool Enable() const { return Bit<2>(); }
  constexpr AddressSpace Space() const { return AddressSpace(Bits<2, 2>()); }
  constexpr u8 LEDs() const { return u8(Bits<4, 4>()); }
  // Of the speaker-data report.
  constexpr u8 SpeakerByteCount() const { return u8(Bits<3, 5>()); }
};

struct StatusFlags : Register<u8>
{
  constexpr bool BatteryLow() const { return Bit<0>(); }
  constexpr bool Extension() const { return Bit<1>(); }
  constexpr bool Speaker() const { return Bit<2>(); }
  constexpr bool IR() const { return Bit<3>(); }
  constexpr u8 LEDs() const { return u8(Bits<4, 4>()); }
  constexpr void SetBatteryLow(bool value) { SetBit<0>(value); }
  constexpr void SetExtension(bool value) { SetBit<1>(value); }
  constexpr void SetSpeaker(bool value) { SetBit<2>(value); }
  constexpr void SetIR(bool value) { SetBit<3>(value); }
  constexpr void SetLEDs(u8 value) { SetBits<4, 4>(value); }
};

// The payload of the status report, sent as it stands.
struct StatusBlock
{
  u16 GetButtons() const { return u16(buttons[0] | buttons[1] << 8); }
  void SetButtons(u16 value)
  {
    buttons[0] = u8(value);
    buttons[1] = u8(value >> 8);
  }

  std::array<u8, 2> buttons{};
  StatusFlags flags{};
  std::array<u8, 2> zero{};
  u8 battery = 0;
};
static_assert(sizeof(StatusBlock) == 6);

constexpr u8 MAX_WRITE_BYTES = 16;
constexpr u8 MAX_SPEAKER_BYTES = 20;

// The payload of report 0x16.
struct WriteRequest
{
  OutputFlags flags;
  u8 bus_address_shifted;
  std::array<u8, 2> address;
  u8 size;
  std::array<u8, MAX_WRITE_BYTES> data;
};
static_assert(sizeof(WriteRequest) == 21);

// The payload of report 0x17.
struct ReadRequestReport
{
  OutputFlags flags;
  u8 bus_address_shifted;
  std::array<u8, 2> address;
  std::array<u8, 2> size;
};
static_assert(sizeof(ReadRequestReport) == 6);

// The payload of report 0x18.
struct SpeakerDataReport
{
  OutputFlags flags;
  std::array<u8, MAX_SPEAKER_BYTES> data;
};
static_assert(sizeof(SpeakerDataReport) == 21);

// Report 0x22, with its ID.
struct AckReport
{
  u8 id = u8(InputReportID::Ack);
  std::array<u8, 2> buttons{};
  u8 report_id = 0;
  u8 error = 0;
};
static_assert(sizeof(AckReport) == 5);

// Report 0x21, with its ID.
struct ReadReplyReport
{
  u8 id = u8(InputReportID::ReadDataReply);
  std::array<u8, 2> buttons{};
  // Bits 4-7: the byte count less one; bits 0-3: the error code.
  u8 size_and_error = 0;
  std::array<u8, 2> address{};
  std::array<u8, 16> data{};
};
static_assert(sizeof(ReadReplyReport) == 22);
}  // namespace WiimoteCommon
