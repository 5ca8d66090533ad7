// How the emulated remote answers the guest's output reports, and the input reports it sends.

#include <algorithm>
#include <cstring>

#include "Common/Alert.h"
#include "Common/Logging/Log.h"
#include "Core/HW/WiimoteEmu/Wiimote.h"

using namespace WiimoteCommon;

namespace WiimoteEmu
{
namespace
{
// The payload bytes that each output report needs, from 0x10 on.
constexpr std::array<u32, 11> PAYLOAD_SIZES = {
    1, 1, 2, 1, 1, 1, sizeof(WriteRequest), sizeof(ReadRequestReport), sizeof(SpeakerDataReport),
    1, 1};
// Subtracted from a report's number to index PAYLOAD_SIZES.
constexpr u8 FIRST_OUTPUT_REPORT = u8(OutputReportID::Rumble);

// Copies the bytes instead of casting the pointer, since the payload has no promised alignment.
// The caller must have checked that a whole Report is there.
template <typename Report>
Report ReadReport(const u8* payload)
{
  Report report;
  std::memcpy(&report, payload, sizeof(Report));
  return report;
}

// The high nibble holds the count less one, so 1 to 16 bytes fit as 0 to 15. A count of 0 would
// wrap and look like 16.
u8 SizeAndError(u32 count, ErrorCode error)
{
  return u8((count - 1) << 4 | u8(error));
}

// A failed read has the high nibble of a full 16-byte block, with the error below it.
constexpr u8 FAILED_READ = 0xF0;
}  // namespace

void Wiimote::SendOutputReport(const u8* report, u32 size)
{
  if (size == 0)
  {
    LOG_ERROR(IOS_WIIMOTE, "OutputData: zero sized data");
    return;
  }
  if (size == 1)
  {
    LOG_ERROR(IOS_WIIMOTE, "OutputData: zero sized report");
    return;
  }
  const u8 id = report[0];
  const u8* payload = report + 1;
  const u32 payload_size = size - 1;
  // Done before the number and the length are checked, so even a report rejected below sets the
  // rumble. It needs the one payload byte that the size checks above ensure.
  SetRumble(OutputFlags{payload[0]}.Rumble());

  if (id < FIRST_OUTPUT_REPORT || id >= FIRST_OUTPUT_REPORT + PAYLOAD_SIZES.size())
  {
    ALERT_WARNING("HidOutputReport: Unknown report ID {:#04x}", id);
    return;
  }
  // This is what lets ReadReport copy whole structures below. A longer payload is accepted and its
  // extra bytes are ignored.
  if (payload_size < PAYLOAD_SIZES[id - FIRST_OUTPUT_REPORT])
  {
    LOG_ERROR(IOS_WIIMOTE, "InvokeHandler: report: {:#04x} invalid size: {}", id, payload_size);
    return;
  }

  switch (OutputReportID(id))
  {
  case OutputReportID::Rumble:
    // Already done above, and no acknowledgement is sent.
    break;
  case OutputReportID::LED:
    InvokeHandler(&Wiimote::HandleLED, id, payload, payload_size);
    break;
  case OutputReportID::ReportMode:
    // This report and the data ones bypass InvokeHandler, because they need more than the flag
    // byte and can fail, so they decide for themselves what to answer.
    HandleReportMode(payload);
    break;
  case OutputReportID::IRLogicEnable:
    InvokeHandler(&Wiimote::HandleIRLogicEnable, id, payload, payload_size);
    break;
  case OutputReportID::SpeakerEnable:
    InvokeHandler(&Wiimote::HandleSpeakerEnable, id, payload, payload_size);
    break;
  case OutputReportID::RequestStatus:
    InvokeHandler(&Wiimote::HandleRequestStatus, id, payload, payload_size);
    break;
  case OutputReportID::WriteData:
    WriteData(ReadReport<WriteRequest>(payload));
    break;
  case OutputReportID::ReadData:
    ReadData(ReadReport<ReadRequestReport>(payload));
    break;
  case OutputReportID::SpeakerData:
    HandleSpeakerData(ReadReport<SpeakerDataReport>(payload));
    break;
  case OutputReportID::SpeakerMute:
    InvokeHandler(&Wiimote::HandleSpeakerMute, id, payload, payload_size);
    break;
  case OutputReportID::IRLogicEnable2:
    InvokeHandler(&Wiimote::HandleIRLogicEnable2, id, payload, payload_size);
    break;
  }
}

void Wiimote::InvokeHandler(void (Wiimote::*handler)(OutputFlags), u8 id, const u8* payload,
                            u32 size)
{
  if (size == 0)
  {
    LOG_ERROR(IOS_WIIMOTE, "InvokeHandler: report: {:#04x} invalid size: {}", id, size);
    return;
  }
  const OutputFlags flags{payload[0]};
  (this->*handler)(flags);
  // Sent after the handler, so the change is in force when the guest hears of it. A status request
  // is left out because its status report is the answer.
  if (flags.AckRequested() && OutputReportID(id) != OutputReportID::RequestStatus)
    SendAck(OutputReportID(id), ErrorCode::Success);
}

void Wiimote::HandleLED(OutputFlags flags)
{
  m_status.flags.SetLEDs(flags.LEDs());
}

void Wiimote::HandleIRLogicEnable(OutputFlags flags)
{
  // Kept in two places: the flag for status reports and the camera itself.
  m_status.flags.SetIR(flags.Enable());
  m_camera.SetEnabled(flags.Enable());
}

void Wiimote::HandleSpeakerEnable(OutputFlags flags)
{
  m_status.flags.SetSpeaker(flags.Enable());
}

void Wiimote::HandleSpeakerMute(OutputFlags flags)
{
  // For this report the enable bit means silence; HandleSpeakerData then drops the samples.
  m_speaker_mute = flags.Enable();
}

// Changes nothing, but InvokeHandler still acknowledges it on request.
void Wiimote::HandleIRLogicEnable2(OutputFlags) {}

void Wiimote::HandleRequestStatus(OutputFlags)
{
  SendStatusReport();
}

void Wiimote::HandleReportMode(const u8* payload)
{
  const OutputFlags flags{payload[0]};
  const u8 mode = payload[1];
  if (!IsValidDataReportMode(mode))
  {
    LOG_WARNING(IOS_WIIMOTE, "Game requested invalid report mode: {:#04x}", mode);
    // The old mode and the continuous setting both stay, and no acknowledgement is sent even if
    // one was asked for.
    return;
  }
  m_reporting_continuous = flags.Enable();
  m_reporting_mode = mode;
  if (flags.AckRequested())
    SendAck(OutputReportID::ReportMode, ErrorCode::Success);
}

void Wiimote::HandleSpeakerData(const SpeakerDataReport& report)
{
  if (m_speaker_mute)
    return;
  const u8 count = report.flags.SpeakerByteCount();
  // Keeps the bus write from reading beyond the report's data.
  if (count > MAX_SPEAKER_BYTES)
  {
    LOG_ERROR(IOS_WIIMOTE, "Bad speaker data length: {}", count);
    return;
  }
  m_bus.Write(SPEAKER_BUS_ADDRESS, 0, count, report.data.data());
}

void Wiimote::WriteData(const WriteRequest& request)
{
  // Only a warning: the write still goes ahead, and the blocks not yet read may show its result.
  if (m_read_request.bytes_remaining != 0)
    LOG_WARNING(IOS_WIIMOTE, "WriteData: write during active read request.");
  if (request.size == 0 || request.size > MAX_WRITE_BYTES)
  {
    LOG_WARNING(IOS_WIIMOTE, "WriteData: invalid size: {}", request.size);
    // Unlike the errors below, a bad size gets no acknowledgement.
    return;
  }
  const u16 address = u16(request.address[0] << 8 | request.address[1]);
  // The request holds the bus address shifted left by one: 0xA4 means 0x52.
  const u8 bus_address = request.bus_address_shifted >> 1;
  ErrorCode error = ErrorCode::Success;
  switch (request.flags.Space())
  {
  case AddressSpace::EEPROM:
    // A write may end exactly at EEPROM_SIZE; one byte more is refused whole.
    if (address + request.size >= EEPROM_SIZE + 1)
    {
      LOG_WARNING(IOS_WIIMOTE, "WriteData: address + size out of bounds!");
      error = ErrorCode::InvalidAddress;
      break;
    }
    std::copy_n(request.data.begin(), request.size, m_eeprom.begin() + address);
    m_eeprom_dirty = true;
    break;
  case AddressSpace::I2CBus:
  case AddressSpace::I2CBusAlt:
    if (bus_address == EEPROM_BUS_ADDRESS)
    {
      LOG_WARNING(IOS_WIIMOTE, "Attempt to write EEPROM directly.");
      error = ErrorCode::InvalidAddress;
      break;
    }
    // Bus devices have 256 registers, so only the low byte of the address counts. A write that
    // moves fewer bytes than asked is reported as Nack.
    if (m_bus.Write(bus_address, u8(address), request.size, request.data.data()) != request.size)
      error = ErrorCode::Nack;
    break;
  case AddressSpace::Invalid:
    LOG_WARNING(IOS_WIIMOTE, "WriteData: invalid address space: {:#x}", u8(request.flags.Space()));
    error = ErrorCode::InvalidSpace;
    break;
  }
  // Carries success or failure alike, whatever the acknowledgement flag says.
  SendAck(OutputReportID::WriteData, error);
}

void Wiimote::ReadData(const ReadRequestReport& request)
{
  if (m_read_request.bytes_remaining != 0)
  {
    LOG_WARNING(IOS_WIIMOTE, "ReadData: attempting read during active request.");
    // The new request is refused and the one in progress carries on untouched.
    SendAck(OutputReportID::ReadData, ErrorCode::Busy);
    return;
  }
  m_read_request = {.space = request.flags.Space(),
                    .bus_address = u8(request.bus_address_shifted >> 1),
                    .address = u16(request.address[0] << 8 | request.address[1]),
                    .bytes_remaining = u16(request.size[0] << 8 | request.size[1])};
  // The first block goes out at once; each further call sends one more. A request for 0 bytes gets
  // no reply.
  ContinueRead();
}

// Sends one block of the pending read and returns whether it sent a reply, which is also true for
// a failed one.
bool Wiimote::ContinueRead()
{
  if (m_read_request.bytes_remaining == 0)
    return false;

  ReadRequest& request = m_read_request;
  // A request for 40 bytes is answered with 16, 16 and 8.
  const u16 count = std::min<u16>(request.bytes_remaining, 16);
  ReadReplyReport reply;
  reply.buttons = m_status.buttons;
  // Set before the request advances, so it names the start of this block.
  reply.address = {u8(request.address >> 8), u8(request.address)};

  const auto advance = [&] {
    request.address = u16(request.address + count);
    request.bytes_remaining = u16(request.bytes_remaining - count);
    reply.size_and_error = SizeAndError(count, ErrorCode::Success);
  };
  const auto fail = [&](ErrorCode error) {
    // Ends the whole request, so no more blocks follow an error and a new read is accepted.
    request.bytes_remaining = 0;
    reply.size_and_error = u8(FAILED_READ | u8(error));
  };

  switch (request.space)
  {
  case AddressSpace::EEPROM:
    // Tests all the bytes still to come, not just this block, so a request running past the end
    // fails on its first reply instead of partway.
    if (request.address + request.bytes_remaining <= EEPROM_SIZE)
    {
      std::copy_n(m_eeprom.begin() + request.address, count, reply.data.begin());
      advance();
    }
    else
    {
      fail(ErrorCode::InvalidAddress);
    }
    break;
  case AddressSpace::I2CBus:
  case AddressSpace::I2CBusAlt:
    if (request.bus_address == EEPROM_BUS_ADDRESS)
    {
      LOG_WARNING(IOS_WIIMOTE, "Attempt to read EEPROM directly.");
      fail(ErrorCode::InvalidAddress);
    }
    else if (m_bus.Read(request.bus_address, u8(request.address), count, reply.data.data()) ==
             count)
    {
      advance();
    }
    else
    {
      // Discards what a short read may have left in the reply.
      reply.data.fill(0);
      fail(ErrorCode::Nack);
    }
    break;
  case AddressSpace::Invalid:
    LOG_WARNING(IOS_WIIMOTE, "ReadData: invalid address space: {:#x}", u8(request.space));
    fail(ErrorCode::InvalidSpace);
    break;
  }
  SendToLink(&reply, sizeof(reply));
  return true;
}

void Wiimote::SendAck(OutputReportID id, ErrorCode error)
{
  AckReport report;
  report.buttons = m_status.buttons;
  report.report_id = u8(id);
  report.error = u8(error);
  SendToLink(&report, sizeof(report));
}

void Wiimote::SendInputReport(const DesiredState& state)
{
  // Mode 0 means that no data reports are sent.
  if (m_reporting_mode == 0)
    return;
  InputReportFrame frame(m_reporting_mode);
  DataReportManipulator& fields = frame.Fields();
  if (fields.HasButtons())
    fields.WriteButtons(m_status.GetButtons());
  if (fields.HasAccelerometer())
    fields.WriteAcceleration({state.acceleration[0], state.acceleration[1], state.acceleration[2]});
  if (fields.HasIR())
  {
    // The camera's registers must hold this update's points before the bus read below copies them.
    m_camera.EncodePoints(state.camera_points);
    const int size = int(fields.IRFieldSize());
    if (m_bus.Read(CAMERA_BUS_ADDRESS, u8(IRCamera::RESULT_REGISTER + fields.IRCameraOffset()),
                   size, fields.IRField()) != size)
    {
      // If the camera does not answer in full, the field is filled with 0xFF.
      std::fill_n(fields.IRField(), size, 0xFF);
    }
  }
  if (fields.HasExtension())
  {
    // Must come before the bus read, which copies registers 0-5 when the attachment is active. In
    // the pass-through modes each call may also switch between gyroscope and extension data, so it
    // is made once per report.
    if (m_is_motion_plus_attached)
      m_motion_plus.PrepareData(state.has_motion_plus ? state.motion_plus
                                                      : MotionPlus::NEUTRAL_DATA);
    const int size = int(fields.ExtensionFieldSize());
    if (m_bus.Read(EXTENSION_BUS_ADDRESS, 0, size, fields.ExtensionField()) != size)
      std::fill_n(fields.ExtensionField(), size, 0xFF);
  }
  SendToLink(frame.GetData(), frame.GetSize());

  // The two interleaved reports take turns, so the mode is swapped once this one has been sent.
  if (m_reporting_mode == u8(InputReportID::ReportInterleave1))
    m_reporting_mode = u8(InputReportID::ReportInterleave2);
  else if (m_reporting_mode == u8(InputReportID::ReportInterleave2))
    m_reporting_mode = u8(InputReportID::ReportInterleave1);
}
}  // namespace WiimoteEmu
