/*
 * Makes a real Wii Remote an input device of the host. Each update drives the rumble motor, then
 * handles all waiting reports: a report goes first to the handlers that wait for an answer and is
 * then decoded into member fields, which the registered inputs read through pointers. Setup is
 * driven by state: whenever no handler is waiting, RunTasks sends the request for the first thing
 * that is still missing, and the answer's callback records the result, so that the next call goes
 * one step further. A step that fails leaves its state unset and is tried again.
 */
#include "Core/HW/WiimoteReal/WiimoteController.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "Common/Config/Config.h"
#include "Common/Logging/Log.h"
#include "Common/Text/Hex.h"
#include "Core/Config/WiiSettings.h"
#include "Core/HW/WiimoteCommon/DataReport.h"
#include "Core/HW/WiimoteEmu/Dynamics.h"
#include "InputCommon/ControllerInterface/ControllerInterface.h"

using namespace std::chrono_literals;
using WiimoteCommon::AddressSpace;
using WiimoteCommon::ErrorCode;
using WiimoteCommon::InputReportID;
using WiimoteCommon::OutputReportID;

namespace ciface::WiimoteController
{
namespace
{
// Unanswered requests block RunTasks for this long. Expiry is checked only when a report arrives,
// and an expired handler's callbacks are not called, so the step is simply repeated.
constexpr auto HANDLER_LIFETIME = 5s;
constexpr auto STATUS_LIFETIME = 10s;
// The pause after a MotionPlus mode change, and between probes for a MotionPlus while the port is
// empty.
constexpr auto EXTENSION_SETTLE = 2s;
constexpr float GRAVITY = 9.80665f;

// These flags go into the first payload byte, whose bit 0 QueueReport reserves for the rumble
// state.
constexpr u8 ACK_REQUESTED = 0x02;
constexpr u8 ENABLE = 0x04;
// Seven-bit bus addresses. ReadData and WriteData shift them left by one for the request, so 0x52
// is sent as 0xA4 and 0x53 as 0xA6.
constexpr u8 EXTENSION_SLAVE = 0x52;
constexpr u8 INACTIVE_MOTION_PLUS_SLAVE = 0x53;
constexpr u8 CAMERA_SLAVE = 0x58;
// RunTasks requests this mode whenever the last data report seen had another one.
constexpr u8 WANTED_REPORTING_MODE = 0x37;
constexpr u8 NUNCHUK_MODE = 5;
constexpr u8 CLASSIC_MODE = 7;

// One row per sensitivity level. SetIRSensitivity writes the first nine bytes of a row to the
// camera's address 0x00 and the last two to 0x1A.
constexpr std::array<std::array<u8, 11>, 5> IR_SENSITIVITY = {{
    {0x02, 0x00, 0x00, 0x71, 0x01, 0x00, 0x64, 0x00, 0xFE, 0xFD, 0x05},
    {0x02, 0x00, 0x00, 0x71, 0x01, 0x00, 0x96, 0x00, 0xB4, 0xB3, 0x04},
    {0x02, 0x00, 0x00, 0x71, 0x01, 0x00, 0xAA, 0x00, 0x64, 0x63, 0x03},
    {0x02, 0x00, 0x00, 0x71, 0x01, 0x00, 0xC8, 0x00, 0x36, 0x35, 0x03},
    {0x07, 0x00, 0x00, 0x71, 0x01, 0x00, 0x72, 0x00, 0x20, 0x1F, 0x03},
}};

// The payload sizes of the reports that handlers wait for.
constexpr std::size_t ACK_SIZE = 4;
constexpr std::size_t READ_REPLY_SIZE = 21;
constexpr std::size_t STATUS_SIZE = 6;

// The sum starts at 0x55 and covers all but the trailing checksum bytes, each of which is 0x55
// above the one before, modulo 256. For a 16-byte block with two of them, 14 bytes are added up; a
// sum of 0xC0 must then be followed by 0xC0 and 0x15. The block must hold at least count bytes.
template <typename Block>
bool ChecksumMatches(const Block& block, std::size_t count, std::size_t checksum_bytes)
{
  u8 sum = 0x55;
  for (std::size_t i = 0; i + checksum_bytes < count; ++i)
    sum = u8(sum + block[i]);
  for (std::size_t i = 0; i < checksum_bytes; ++i)
  {
    if (block[count - checksum_bytes + i] != u8(sum + 0x55 * i))
      return false;
  }
  return true;
}

// Ten-bit values from eight high bits and two packed low bits.
WiimoteEmu::AccelCounts Unpack10(const u8* high, u8 low_bits)
{
  // The low bits of x, y and z sit at bits 4, 2 and 0. A high byte of 0x80 with low bits 2 gives
  // 0x80 * 4 + 2 = 514. Nunchuk input data packs its low bits in another order and so is unpacked
  // separately.
  return {u16(high[0] << 2 | (low_bits >> 4 & 3)), u16(high[1] << 2 | (low_bits >> 2 & 3)),
          u16(high[2] << 2 | (low_bits & 3))};
}

Device::AccelCalibration AccelCalibrationFrom(const u8* block)
{
  // Three high bytes and their shared low bits for zero g, then the same four bytes for one g;
  // bytes from 8 on are not used here.
  const WiimoteEmu::AccelCounts zero = Unpack10(block, block[3]);
  const WiimoteEmu::AccelCounts one = Unpack10(block + 4, block[7]);
  return {{zero.x, zero.y, zero.z}, {one.x, one.y, one.z}};
}

// A calibration whose one-g equals its zero-g reads 0 rather than dividing by zero.
float Acceleration(u16 raw, u16 zero_g, u16 one_g)
{
  if (one_g == zero_g)
    return 0;
  // The result is in metres per second squared. With zero g at 512 and one g at 740, a raw 626 is
  // half a g: 114 / 228 * 9.80665, or about 4.90.
  return (float(raw) - float(zero_g)) / (float(one_g) - float(zero_g)) * GRAVITY;
}

// Accepts rising and falling axes, but the centre must lie strictly between the ends, so that
// neither half has a zero range.
bool IsSane(u8 min, u8 center, u8 max)
{
  return (min < center && center < max) || (max < center && center < min);
}

// Each half of the travel has its own scale, so both ends reach full deflection even with the
// centre off the middle. With 0, 128 and 255, the value 64 gives -64 / 128 = -0.5 and 255 gives
// 127 / 127 = 1. Values past the calibrated ends are not clamped.
float StickValue(u8 value, u8 min, u8 center, u8 max)
{
  const float range = value > center ? float(max) - float(center) : float(center) - float(min);
  return range == 0 ? 0 : (float(value) - float(center)) / range;
}

// Scales a short value to eight bits, where calibration values live. An odd value also fills the
// freed low bits with ones, so the maximum stays the maximum: six-bit 63 becomes 255, while 32
// becomes 128 and 0 stays 0.
u8 Widen(u8 raw, int bits)
{
  const int shift = 8 - bits;
  return u8(raw << shift | ((raw & 1) ? (1 << shift) - 1 : 0));
}

// The payload of a typed report, zero-filled where the report is short.
template <std::size_t Size>
std::optional<std::array<u8, Size>> TypedPayload(const Device::Report& report, InputReportID id)
{
  // Byte 0 is the transaction header and byte 1 the report ID. A report of another type yields
  // nothing, which tells a handler to leave it to others.
  if (report.size() < 2 || report[1] != u8(id))
    return std::nullopt;
  std::array<u8, Size> payload{};
  if (report.size() < 2 + Size)
  {
    LOG_WARNING(IOS_WIIMOTE, "WiiRemote: Bad report size ({}) for report {:#x}. Zero-filling.",
                report.size(), u8(id));
  }
  std::copy_n(report.begin() + 2, std::min(report.size() - 2, Size), payload.begin());
  return payload;
}
}  // namespace

// Takes ownership of a connected remote. One that cannot be attached to the host input slot is
// retired; otherwise the new Device holds it until its destructor returns or retires it.
void HandleWiimoteConnected(std::unique_ptr<WiimoteReal::Wiimote> remote)
{
  if (!remote->Attach(WiimoteReal::HOST_INPUT_SLOT))
  {
    LOG_WARNING(IOS_WIIMOTE, "WiiRemote: Failed to connect.");
    WiimoteReal::Retire(std::move(remote));
    return;
  }
  remote->SendPrepareReports();
  remote->StartEmulation();
  g_controller_interface.AddDevice(std::make_shared<Device>(std::move(remote)));
}

// Without a count every Bluetooth device is removed. With one, the predicate refuses further
// devices once that many have matched, so a count of 0 removes none.
void ReleaseDevices(std::optional<u32> count)
{
  u32 removed = 0;
  g_controller_interface.RemoveDevice(
      [&](const Core::Device& device) {
        if (device.GetSource() != "Bluetooth" || (count && removed >= *count))
          return false;
        ++removed;
        return true;
      },
      true);
}

// The status counts as outdated from the start, so the first RunTasks asks for one, and the settle
// time has already passed.
Device::Device(std::unique_ptr<WiimoteReal::Wiimote> remote)
    : m_wiimote(std::move(remote)), m_extension_settle_time(Clock::now()),
      m_status_outdated_time(Clock::now()), m_last_rumble_change(Clock::now()),
      m_last_orientation_update(Clock::now())
{
  AddInputs();
}

// A remote that is still open is put back to idle and returned to the pool for another user; one
// that has lost its connection is retired.
Device::~Device()
{
  if (m_wiimote && m_wiimote->IsOpen())
  {
    m_wiimote->ResetToIdle();
    LOG_INFO(IOS_WIIMOTE, "WiiRemote: Returning remote to pool.");
    WiimoteReal::AddToPool(std::move(m_wiimote));
  }
  else if (m_wiimote)
  {
    WiimoteReal::Retire(std::move(m_wiimote));
  }
}

// The inputs hold pointers into this object. The states behind them may be reset by assignment but
// must stay at their addresses as long as the inputs exist.
void Device::AddInputs()
{
  using ciface::Core::Detectable;
  using ciface::Core::MakeInput;
  const auto button16 = [this](std::string name, const u16* word, u16 mask) {
    AddInput(MakeInput(std::move(name), [word, mask] { return (*word & mask) ? 1.0 : 0.0; }));
  };
  const auto button8 = [this](std::string name, const u8* word, u8 mask) {
    AddInput(MakeInput(std::move(name), [word, mask] { return (*word & mask) ? 1.0 : 0.0; }));
  };
  // The sign of the extent chooses the direction: a value of -0.5 reads 0.5 with extent -1 and
  // -0.5 with extent 1. That is how one field serves two opposite inputs.
  const auto analog = [this](std::string name, const float* value, float extent,
                             Detectable detectable = Detectable::No) {
    AddInput(MakeInput(
        std::move(name), [value, extent] { return double(*value / extent); }, detectable));
  };
  const auto signed_pair = [&](const std::string& name, const float* value,
                               Detectable detectable = Detectable::No) {
    analog(name + "-", value, -1, detectable);
    analog(name + "+", value, 1, detectable);
  };
  const auto byte_value = [this](std::string name, const auto* value) {
    AddInput(MakeInput(
        std::move(name), [value] { return double(*value); }, Detectable::No));
  };

  constexpr std::pair<const char*, u16> BUTTONS[] = {{"A", 0x0800},   {"B", 0x0400}, {"1", 0x0200},
                                                     {"2", 0x0100},   {"-", 0x1000}, {"+", 0x0010},
                                                     {"HOME", 0x8000}};
  for (const auto& [name, mask] : BUTTONS)
    button16(name, &m_core_buttons, mask);
  signed_pair("Pitch", &m_rotation_inputs.x);
  signed_pair("Roll", &m_rotation_inputs.y);
  signed_pair("Yaw", &m_rotation_inputs.z);
  constexpr std::pair<const char*, u16> DPAD[] = {
      {"Up", 0x0008}, {"Down", 0x0004}, {"Left", 0x0001}, {"Right", 0x0002}};
  for (const auto& [name, mask] : DPAD)
    button16(name, &m_core_buttons, mask);

  const auto accel_inputs = [&](const std::string& prefix, const Vec3f* accel) {
    analog(prefix + "Accel Left", &accel->x, 1);
    analog(prefix + "Accel Right", &accel->x, -1);
    analog(prefix + "Accel Backward", &accel->y, 1);
    analog(prefix + "Accel Forward", &accel->y, -1);
    analog(prefix + "Accel Up", &accel->z, 1);
    analog(prefix + "Accel Down", &accel->z, -1);
  };
  accel_inputs("", &m_accel);

  signed_pair("IR Center X", &m_ir_state.center.x);
  signed_pair("IR Center Y", &m_ir_state.center.y);
  byte_value("IR Hidden", &m_ir_state.hidden);
  analog("IR Distance", &m_ir_state.distance, 1);
  for (std::size_t i = 0; i < 4; ++i)
  {
    analog(fmt::format("IR Object {} X", i + 1), &m_ir_state.positions[i].x, 1);
    analog(fmt::format("IR Object {} Y", i + 1), &m_ir_state.positions[i].y, 1);
    analog(fmt::format("IR Object {} Size", i + 1), &m_ir_state.sizes[i], 1);
  }

  analog("Gyro Pitch Down", &m_mplus_state.gyro.x, 1);
  analog("Gyro Pitch Up", &m_mplus_state.gyro.x, -1);
  analog("Gyro Roll Left", &m_mplus_state.gyro.y, 1);
  analog("Gyro Roll Right", &m_mplus_state.gyro.y, -1);
  analog("Gyro Yaw Left", &m_mplus_state.gyro.z, 1);
  analog("Gyro Yaw Right", &m_mplus_state.gyro.z, -1);

  button8("Nunchuk C", &m_nunchuk_state.buttons, 0x02);
  button8("Nunchuk Z", &m_nunchuk_state.buttons, 0x01);
  signed_pair("Nunchuk X", &m_nunchuk_state.stick.x, Detectable::Yes);
  signed_pair("Nunchuk Y", &m_nunchuk_state.stick.y, Detectable::Yes);
  accel_inputs("Nunchuk ", &m_nunchuk_state.accel);

  // These masks fit the word that ClassicState::ProcessData builds, with data byte 4 as the low
  // half and byte 5 as the high half, so 0x0100 is bit 0 of byte 5.
  constexpr std::pair<const char*, u16> CLASSIC_BUTTONS[] = {
      {"Up", 0x0100}, {"Down", 0x0040}, {"Left", 0x0200}, {"Right", 0x0080}, {"A", 0x1000},
      {"B", 0x4000},  {"X", 0x0800},    {"Y", 0x2000},    {"L", 0x0020},     {"R", 0x0002},
      {"ZL", 0x8000}, {"ZR", 0x0400},   {"-", 0x0010},    {"+", 0x0004},     {"HOME", 0x0008}};
  for (const auto& [name, mask] : CLASSIC_BUTTONS)
    button16(std::string("Classic ") + name, &m_classic_state.buttons, mask);
  signed_pair("Classic Left X", &m_classic_state.left_stick.x, Detectable::Yes);
  signed_pair("Classic Left Y", &m_classic_state.left_stick.y, Detectable::Yes);
  signed_pair("Classic Right X", &m_classic_state.right_stick.x, Detectable::Yes);
  signed_pair("Classic Right Y", &m_classic_state.right_stick.y, Detectable::Yes);
  analog("Classic L-Analog", &m_classic_state.left_trigger, 1, Detectable::Yes);
  analog("Classic R-Analog", &m_classic_state.right_trigger, 1, Detectable::Yes);

  analog("Battery", &m_battery, 1);
  byte_value("Attached Extension", &m_attached_extension);
  byte_value("Attached MotionPlus", &m_attached_motion_plus);

  // Only stores the wanted strength; UpdateRumble turns it into pulses at the next update.
  AddOutput(ciface::Core::MakeOutput("Motor", [this](double state) { m_motor_state = state; }));
}

// A closed remote is reported as an error before anything else touches it. RunTasks runs again
// after every report, so an answer can trigger the next setup step within the same update.
Core::RefreshStatus Device::UpdateInput()
{
  if (!m_wiimote || !m_wiimote->IsOpen())
    return Core::RefreshStatus::Error;
  UpdateRumble();
  RunTasks();
  Report report;
  while (m_wiimote->PopReadReport(&report))
  {
    ProcessInputReport(std::move(report));
    RunTasks();
  }
  return Core::RefreshStatus::Success;
}

// The motor only knows on and off, so strength becomes the share of a 100 ms period in which it
// runs: 0.25 gives 25 ms on and 75 ms off. At 1 the off time is zero and the motor is never
// switched off; at 0 it is never switched on, and a running motor stops at the next call.
// Switching happens only in updates, so their rate limits the precision.
void Device::UpdateRumble()
{
  const double motor = m_motor_state;
  const auto on = std::chrono::nanoseconds(s64(motor * 100 * 1'000'000));
  const auto off = std::chrono::nanoseconds(100'000'000) - on;
  const Clock::time_point now = Clock::now();
  const bool change = m_rumble ? (now >= m_last_rumble_change + on && off.count() != 0)
                               : (now >= m_last_rumble_change + off && on.count() != 0);
  if (!change)
    return;
  m_last_rumble_change = now;
  m_rumble = !m_rumble;
  const u8 payload = m_rumble;
  m_wiimote->QueueReport(u8(OutputReportID::Rumble), &payload, 1);
}

void Device::QueueReport(OutputReportID id, std::initializer_list<u8> payload, AckCallback ack)
{
  QueueReport(id, Report(payload), std::move(ack));
}

void Device::QueueReport(OutputReportID id, Report payload, AckCallback ack)
{
  // Bit 0 of the first byte sets the motor in every output report, so each one must repeat the
  // current state or it would end a pulse early. The payload therefore must not be empty.
  payload[0] = u8((payload[0] & ~1) | (m_rumble ? 1 : 0));
  m_wiimote->QueueReport(u8(id), payload.data(), payload.size());
  if (ack)
    AddReportHandler().callbacks.push_back(MakeAckHandler(id, std::move(ack)));
}

// The new handler goes to the end of the list. The reference is valid only until the list changes,
// so callbacks are added to it right away.
Device::ReportHandler& Device::AddReportHandler()
{
  return m_report_handlers.emplace_back(ReportHandler{Clock::now() + HANDLER_LIFETIME, {}});
}

Device::RawCallback Device::MakeAckHandler(OutputReportID id, AckCallback callback)
{
  return [id, callback = std::move(callback)](const Report& report) {
    // The acknowledgement's payload has two button bytes, the ID of the acknowledged report and
    // the error code. One that belongs to another report is left for other handlers.
    const auto ack = TypedPayload<ACK_SIZE>(report, InputReportID::Ack);
    if (!ack || (*ack)[2] != u8(id))
      return HandlerResult::NotHandled;
    callback(ErrorCode((*ack)[3]));
    return HandlerResult::Handled;
  };
}

// A report carries at most 16 bytes. Longer data is sent in steps, each waiting for a successful
// acknowledgement of the one before: 20 bytes for address 0x10 go out as 16 bytes there and 4
// bytes at 0x20. The callback runs once, with the first error or with the result of the last step.
void Device::WriteData(AddressSpace space, u8 slave, u16 address, Report data, AckCallback callback)
{
  const std::size_t count = std::min<std::size_t>(data.size(), 16);
  // Always 21 bytes, with the address high byte first; unused data bytes stay zero.
  Report payload(21, 0);
  payload[0] = u8(u8(space) << 2);
  payload[1] = u8(slave << 1);
  payload[2] = u8(address >> 8);
  payload[3] = u8(address);
  payload[4] = u8(count);
  std::copy_n(data.begin(), count, payload.begin() + 5);
  if (count == data.size())
  {
    QueueReport(OutputReportID::WriteData, std::move(payload), std::move(callback));
    return;
  }
  Report rest(data.begin() + std::ptrdiff_t(count), data.end());
  QueueReport(OutputReportID::WriteData, std::move(payload),
              [this, space, slave, address, rest = std::move(rest),
               callback = std::move(callback)](ErrorCode error) mutable {
                if (error != ErrorCode::Success)
                  callback(error);
                else
                  WriteData(space, slave, u16(address + 16), std::move(rest), std::move(callback));
              });
}

void Device::ReadData(AddressSpace space, u8 slave, u16 address, u16 size, ReadCallback callback)
{
  QueueReport(OutputReportID::ReadData, {u8(u8(space) << 2), u8(slave << 1), u8(address >> 8),
                                         u8(address), u8(size >> 8), u8(size)});
  AddReadDataReplyHandler(address, size, {}, std::move(callback));
}

void Device::AddReadDataReplyHandler(u16 address, u16 remaining, Report received,
                                     ReadCallback callback)
{
  // The two callbacks of the entry are alternatives, a data reply or an acknowledgement that ends
  // the read, so they share the caller's callback.
  auto shared = std::make_shared<ReadCallback>(std::move(callback));
  ReportHandler& handler = AddReportHandler();
  handler.callbacks.push_back([this, address, remaining, received = std::move(received),
                               shared](const Report& report) mutable {
    const auto reply = TypedPayload<READ_REPLY_SIZE>(report, InputReportID::ReadDataReply);
    // The address identifies the reply, so an answer to some other read is not taken for this one.
    if (!reply || u16((*reply)[3] << 8 | (*reply)[4]) != address)
      return HandlerResult::NotHandled;
    if (((*reply)[2] & 0x0F) != 0)
    {
      (*shared)(std::nullopt);
      return HandlerResult::Handled;
    }
    // The high nibble holds the count less one, so it is 1 to 16 and stays within the 16 data
    // bytes. A 32-byte read at 0x20 gets 16 bytes, then waits with a new handler and a new
    // lifetime for the remaining 16 at 0x30. The result has at least the requested size, on which
    // the calibration readers rely.
    const u16 count = u16(((*reply)[2] >> 4) + 1);
    received.insert(received.end(), reply->begin() + 5, reply->begin() + 5 + count);
    if (count < remaining)
      AddReadDataReplyHandler(u16(address + count), u16(remaining - count), std::move(received),
                              std::move(*shared));
    else
      (*shared)(std::move(received));
    return HandlerResult::Handled;
  });
  handler.callbacks.push_back(
      MakeAckHandler(OutputReportID::ReadData, [shared](ErrorCode) { (*shared)(std::nullopt); }));
}

// Works in two stages. Waiting handlers see the report first, oldest first, until one takes it;
// then, whoever took it, the buttons and other data that it carries are decoded.
void Device::ProcessInputReport(Report report)
{
  if (report.size() < 2)
  {
    LOG_WARNING(IOS_WIIMOTE, "WiiRemote: Bad report size.");
    return;
  }
  u8 id = report[1];

  bool handled = false;
  const Clock::time_point now = Clock::now();
  for (std::size_t index = 0; index < m_report_handlers.size();)
  {
    const auto at = m_report_handlers.begin() + std::ptrdiff_t(index);
    if (now >= at->expiry)
    {
      LOG_WARNING(IOS_WIIMOTE, "WiiRemote: Removing expired handler.");
      m_report_handlers.erase(at);
      continue;
    }
    // The callbacks may add entries, so this one is out of the list while they run.
    ReportHandler entry = std::move(*at);
    m_report_handlers.erase(at);
    const bool consumed = std::ranges::any_of(entry.callbacks, [&](RawCallback& callback) {
      return callback(report) == HandlerResult::Handled;
    });
    if (consumed)
    {
      handled = true;
      break;
    }
    m_report_handlers.insert(m_report_handlers.begin() + std::ptrdiff_t(index), std::move(entry));
    ++index;
  }

  if (handled)
  {
    // Status reports, read replies and acknowledgements also start with the two button bytes.
    // Treating them as the buttons-only report keeps the buttons current from them without reading
    // their other bytes as sensor data.
    if (id < u8(InputReportID::ReportCore))
      id = u8(InputReportID::ReportCore);
    else
      m_reporting_mode = id;
  }
  else if (id == u8(InputReportID::Status))
  {
    // A status report that no handler asked for, as a remote sends when an extension is plugged in
    // or out.
    if (report.size() >= 2 + STATUS_SIZE)
    {
      std::array<u8, STATUS_SIZE> status;
      std::copy_n(report.begin() + 2, STATUS_SIZE, status.begin());
      ProcessStatusReport(status);
    }
    else
    {
      LOG_WARNING(IOS_WIIMOTE, "WiiRemote: Bad report size.");
    }
    id = u8(InputReportID::ReportCore);
  }
  else if (id >= u8(InputReportID::ReportCore))
  {
    m_reporting_mode = id;
  }
  else
  {
    LOG_WARNING(IOS_WIIMOTE, "WiiRemote: Unhandled input report: {}.",
                BytesToHexString(report, 20));
    id = u8(InputReportID::ReportCore);
  }

  // Modes of 0x30 or above that no data report has are not decoded.
  if (!WiimoteCommon::IsValidDataReportMode(id))
    return;
  WiimoteCommon::LayoutFields fields(*WiimoteCommon::FindDataReportLayout(id), report.data() + 2);
  // The fields read straight from the report's memory, so a short report must be dropped before
  // the first access.
  if (report.size() < 2 + fields.PayloadSize())
  {
    LOG_WARNING(IOS_WIIMOTE, "WiiRemote: Bad report size.");
    return;
  }
  fields.ReadButtons(&m_core_buttons);
  if (fields.HasAccelerometer() && m_accel_calibration)
  {
    WiimoteCommon::AccelData raw;
    fields.ReadAcceleration(&raw);
    const AccelCalibration& c = *m_accel_calibration;
    m_accel = {Acceleration(raw.x, c.zero_g[0], c.one_g[0]),
               Acceleration(raw.y, c.zero_g[1], c.one_g[1]),
               Acceleration(raw.z, c.zero_g[2], c.one_g[2])};
  }
  // Camera data is used only when the camera is fully set up at the sensitivity that is wanted
  // now; otherwise the last values remain.
  if (fields.HasIR() && m_ir_state.enabled && m_ir_state.mode_set &&
      m_ir_state.current_sensitivity == GetDesiredIRSensitivity())
  {
    m_ir_state.ProcessData(fields);
  }
  // Mode 0 means that no MotionPlus is active and the bytes come from the extension itself. While
  // the mode is unknown, they cannot be interpreted and are skipped.
  if (m_mplus_state.current_mode && fields.HasExtension())
  {
    if (*m_mplus_state.current_mode == 0)
      ProcessNormalExtensionData(fields.ExtensionField(), fields.ExtensionFieldSize());
    else
      ProcessMotionPlusExtensionData(fields.ExtensionField(), fields.ExtensionFieldSize());
  }
  UpdateOrientation();
}

void Device::ProcessStatusReport(const std::array<u8, 6>& status)
{
  m_status_outdated_time = Clock::now() + STATUS_LIFETIME;
  // A percentage that is not clamped: a raw 105 gives 105 * 2.46 / 255 - 0.013, or almost exactly
  // 100.
  m_battery = float(double(status[5] * 2.46f / 255 - 0.013f) * 100);
  const u8 flags = status[2];
  m_leds = flags >> 4;
  // With the camera reported as off, its whole setup is forgotten, which makes RunTasks configure
  // it again.
  if ((flags & 0x08) == 0)
    m_ir_state = {};
  const bool extension = (flags & 0x02) != 0;
  if (m_extension_port == extension)
    return;
  // A change at the port invalidates all that was known about the devices on it. The remote stops
  // its data reports on such a change, so the mode is cleared as well and RunTasks asks for it
  // again.
  m_extension_port = extension;
  m_reporting_mode = 0;
  ResetExtensionState(extension);
  m_mplus_state.Reset();
  if (extension)
  {
    m_extension_settle_time = Clock::now();
  }
  else
  {
    // With an empty port, mode 0 records that no MotionPlus is active, and the wanted Nunchuk mode
    // makes RunTasks probe for an inactive one.
    m_mplus_desired_mode = NUNCHUK_MODE;
    m_mplus_state.current_mode = 0;
  }
}

void Device::MotionPlusState::Reset()
{
  current_mode.reset();
  passthrough_port.reset();
  gyro = {};
  calibration.reset();
}

// Performs at most one setup step per call, and none while an answer is still expected. The order
// matters: the port's state comes from the status report, calibration can be read only once the
// device is identified, and every later step relies on the earlier checks having passed.
void Device::RunTasks()
{
  if (!m_report_handlers.empty())
    return;
  const Clock::time_point now = Clock::now();

  if (now >= m_status_outdated_time)
  {
    QueueReport(OutputReportID::RequestStatus, {0});
    AddReportHandler().callbacks.push_back([this](const Report& report) {
      const auto status = TypedPayload<STATUS_SIZE>(report, InputReportID::Status);
      if (!status)
        return HandlerResult::NotHandled;
      ProcessStatusReport(*status);
      return HandlerResult::Handled;
    });
    return;
  }

  const int id = GetId();
  // The lit positions add up to the device's number counted from one: id 4 lights the first and
  // fourth (1 + 4 = 5), id 7 the first, third and fourth (8). From id 9 on all four are lit.
  const u8 wanted_leds = id < 4   ? u8(1 << id)
                         : id < 7 ? u8(8 | 1 << (id - 4))
                         : id < 9 ? u8(12 | 1 << (id - 7))
                                  : u8(15);
  if (wanted_leds != m_leds)
  {
    QueueReport(OutputReportID::LED, {u8(wanted_leds << 4 | ACK_REQUESTED)},
                [this, wanted_leds](ErrorCode error) {
                  if (error == ErrorCode::Success)
                    m_leds = wanted_leds;
                  else
                    LOG_WARNING(IOS_WIIMOTE, "WiiRemote: Failed to set LEDs.");
                });
    return;
  }

  if (m_reporting_mode != WANTED_REPORTING_MODE)
  {
    QueueReport(OutputReportID::ReportMode, {ACK_REQUESTED, WANTED_REPORTING_MODE},
                [this](ErrorCode error) {
                  if (error == ErrorCode::Success)
                    m_reporting_mode = WANTED_REPORTING_MODE;
                  else
                    LOG_WARNING(IOS_WIIMOTE, "WiiRemote: Failed to set reporting mode.");
                });
    return;
  }

  if (!m_accel_calibration)
  {
    ReadData(AddressSpace::EEPROM, 0, 0x0016, 10,
             [this](std::optional<Report> data) { HandleAccelCalibration(std::move(data)); });
    return;
  }

  if (!m_ir_state.IsFullyConfigured() ||
      m_ir_state.current_sensitivity != GetDesiredIRSensitivity())
  {
    ConfigureIRCamera();
    return;
  }

  if (!m_speaker_configured)
  {
    ConfigureSpeaker();
    return;
  }

  // Everything above works without the extension port. What follows talks to it and has to wait
  // until a mode change has settled.
  if (now < m_extension_settle_time)
    return;

  // Something is plugged in, but either it is unknown whether a MotionPlus is answering, or a
  // plain extension has not been identified yet.
  if (m_extension_port == true && (!m_mplus_state.current_mode ||
                                   (*m_mplus_state.current_mode == 0 && !m_extension_identified)))
  {
    WriteData(AddressSpace::I2CBus, EXTENSION_SLAVE, 0xFB, {0x00}, [this](ErrorCode error) {
      if (error == ErrorCode::Success)
        ReadActiveExtensionID();
    });
    return;
  }

  // An unsupported ID is not taken as final: the extension is initialised and its identification
  // cleared, even if the write fails, so that the ID is read again.
  if (m_extension_identified && m_extension_type == ExtensionType::Unsupported)
  {
    WriteData(AddressSpace::I2CBus, EXTENSION_SLAVE, 0xF0, {0x55},
              [this](ErrorCode) { m_extension_identified = false; });
    return;
  }

  if (!m_mplus_state.current_mode)
    return;

  m_attached_motion_plus = *m_mplus_state.current_mode != 0;
  if (m_extension_port != true)
    m_attached_extension = 0;

  if (*m_mplus_state.current_mode == 0 && m_mplus_desired_mode && *m_mplus_desired_mode != 0)
  {
    ProbeMotionPlus();
    return;
  }

  // The MotionPlus is active but in the wrong mode, for example mode 5 after a Classic Controller
  // was found behind it, which needs mode 7.
  if (*m_mplus_state.current_mode != 0 && m_mplus_desired_mode &&
      *m_mplus_desired_mode != *m_mplus_state.current_mode)
  {
    TriggerMotionPlusModeChange();
    return;
  }

  if (*m_mplus_state.current_mode != 0 && m_mplus_state.passthrough_port == true &&
      !m_extension_identified)
  {
    // Behind an active MotionPlus, the extension's ID is read from 0xF6, and the first and last of
    // the four bytes tell its type. The port is checked again in the callback, as the extension
    // may be gone by then.
    ReadData(AddressSpace::I2CBus, EXTENSION_SLAVE, 0xF6, 4, [this](std::optional<Report> data) {
      if (data && m_mplus_state.passthrough_port == true)
        HandleExtensionID((*data)[0], (*data)[3]);
    });
    return;
  }

  // This also holds with no MotionPlus in use, when the current and the wanted mode are both 0.
  if (!IsMotionPlusInDesiredMode())
    return;

  m_attached_extension = !m_extension_identified                      ? 0
                         : m_extension_type == ExtensionType::Nunchuk ? 1
                         : m_extension_type == ExtensionType::Classic ? 2
                                                                      : 0;

  if (*m_mplus_state.current_mode != 0 && !m_mplus_state.calibration)
  {
    ReadData(AddressSpace::I2CBus, EXTENSION_SLAVE, 0x20, 32,
             [this](std::optional<Report> data) { HandleMotionPlusCalibration(std::move(data)); });
    return;
  }

  const bool needs_nunchuk =
      m_extension_type == ExtensionType::Nunchuk && !m_nunchuk_state.calibration;
  const bool needs_classic =
      m_extension_type == ExtensionType::Classic && !m_classic_state.calibration;
  if (m_extension_identified && (needs_nunchuk || needs_classic))
  {
    // With an active MotionPlus, 0x20 holds its own calibration and that of the extension behind
    // it is found at 0x40.
    const u16 address = *m_mplus_state.current_mode == 0 ? 0x20 : 0x40;
    ReadData(AddressSpace::I2CBus, EXTENSION_SLAVE, address, 16,
             [this](std::optional<Report> data) { HandleExtensionCalibration(std::move(data)); });
  }
}

void Device::HandleAccelCalibration(std::optional<Report> data)
{
  if (!data)
  {
    LOG_WARNING(IOS_WIIMOTE, "WiiRemote: Failed to read accelerometer calibration.");
    return;
  }
  // The values are used even when the checksum fails, which only causes a warning. Having any
  // calibration also ends the repeated reading in RunTasks.
  m_accel_calibration = AccelCalibrationFrom(data->data());
  if (!ChecksumMatches(*data, 10, 1))
    LOG_WARNING(IOS_WIIMOTE, "WiiRemote: Bad accelerometer calibration checksum.");
}

void Device::HandleMotionPlusCalibration(std::optional<Report> data)
{
  if (!data)
    return;
  WiimoteEmu::MotionPlus::CalibrationRecord record;
  std::copy_n(data->begin(), record.size(), record.begin());
  // The checksum is tested by computing it anew in a copy, which then must equal the record as
  // read.
  WiimoteEmu::MotionPlus::CalibrationRecord checked = record;
  WiimoteEmu::MotionPlus::UpdateCalibrationChecksum(checked);
  WiimoteEmu::MotionPlus::CalibrationData calibration;
  // Each 16-byte half contributes its first 13 bytes, so bytes 13 to 15 and 29 to 31 of the record
  // are left out.
  std::copy_n(record.begin(), 13, calibration.begin());
  std::copy_n(record.begin() + 16, 13, calibration.begin() + 13);
  m_mplus_state.calibration = calibration;
  if (checked != record)
    LOG_WARNING(IOS_WIIMOTE, "WiiRemote: Bad M+ calibration checksum.");
}

void Device::HandleExtensionCalibration(std::optional<Report> data)
{
  if (!data)
    return;
  std::array<u8, 16> block;
  std::copy_n(data->begin(), block.size(), block.begin());
  const bool bad = !ChecksumMatches(block, 16, 2);
  if (bad)
    LOG_WARNING(IOS_WIIMOTE, "WiiRemote: Bad extension calibration checksum.");
  // The extension may have been removed while its calibration was being read.
  if (!m_extension_identified)
    return;
  if (m_extension_type == ExtensionType::Nunchuk)
    m_nunchuk_state.SetCalibrationData(block, bad);
  else if (m_extension_type == ExtensionType::Classic)
    m_classic_state.SetCalibrationData(block, bad);
}

// Maps the system setting 1 to 5 to row 0 to 4 of the table, and anything else to the middle row.
// The result is never negative, so it always differs from a level not yet set.
int Device::GetDesiredIRSensitivity() const
{
  const u32 value = GetSetting(Config::SYSCONF::SENS);
  return value >= 1 && value <= 5 ? int(value - 1) : 2;
}

bool Device::IRState::IsFullyConfigured() const
{
  return enabled && mode_set && current_sensitivity >= 0;
}

// Each call does one stage: switch the camera on, set the sensitivity, then set the mode. RunTasks
// calls again until all are done, and after a changed setting only the sensitivity stage runs
// again.
void Device::ConfigureIRCamera()
{
  if (!m_ir_state.enabled)
  {
    QueueReport(OutputReportID::IRLogicEnable2, {ENABLE | ACK_REQUESTED}, [this](ErrorCode error) {
      if (error != ErrorCode::Success)
      {
        LOG_WARNING(IOS_WIIMOTE, "WiiRemote: Failed to enable IR.");
        return;
      }
      QueueReport(OutputReportID::IRLogicEnable, {ENABLE | ACK_REQUESTED},
                  [this](ErrorCode second) {
                    if (second != ErrorCode::Success)
                      LOG_WARNING(IOS_WIIMOTE, "WiiRemote: Failed to enable IR.");
                    else
                      m_ir_state.enabled = true;
                  });
    });
    return;
  }
  const int desired = GetDesiredIRSensitivity();
  if (desired != m_ir_state.current_sensitivity)
  {
    SetIRSensitivity(desired);
    return;
  }
  if (!m_ir_state.mode_set)
  {
    WriteData(AddressSpace::I2CBus, CAMERA_SLAVE, 0x33, {1}, [this](ErrorCode error) {
      if (error != ErrorCode::Success)
      {
        LOG_WARNING(IOS_WIIMOTE, "WiiRemote: Failed to set IR mode.");
        return;
      }
      WriteData(AddressSpace::I2CBus, CAMERA_SLAVE, 0x30, {8}, [this](ErrorCode second) {
        if (second != ErrorCode::Success)
          LOG_WARNING(IOS_WIIMOTE, "WiiRemote: Failed to enable object tracking.");
        else
          m_ir_state.mode_set = true;
      });
    });
  }
}

void Device::SetIRSensitivity(int level)
{
  const std::array<u8, 11>& row = IR_SENSITIVITY[std::size_t(level)];
  WriteData(AddressSpace::I2CBus, CAMERA_SLAVE, 0x00, Report(row.begin(), row.begin() + 9),
            [this, level, row](ErrorCode error) {
              if (error != ErrorCode::Success)
              {
                LOG_WARNING(IOS_WIIMOTE, "WiiRemote: Failed to write IR block 1.");
                return;
              }
              WriteData(AddressSpace::I2CBus, CAMERA_SLAVE, 0x1A,
                        Report(row.begin() + 9, row.end()), [this, level](ErrorCode second) {
                          if (second != ErrorCode::Success)
                            LOG_WARNING(IOS_WIIMOTE, "WiiRemote: Failed to write IR block 2.");
                          else
                            m_ir_state.current_sensitivity = level;
                        });
            });
}

void Device::ConfigureSpeaker()
{
  // The speaker is muted before it is disabled. The second report lacks the ENABLE flag, which is
  // what switches the speaker off.
  QueueReport(OutputReportID::SpeakerMute, {ENABLE | ACK_REQUESTED}, [this](ErrorCode error) {
    if (error != ErrorCode::Success)
    {
      LOG_WARNING(IOS_WIIMOTE, "WiiRemote: Failed to mute speaker.");
      return;
    }
    QueueReport(OutputReportID::SpeakerEnable, {ACK_REQUESTED}, [this](ErrorCode second) {
      if (second != ErrorCode::Success)
        LOG_WARNING(IOS_WIIMOTE, "WiiRemote: Failed to disable speaker.");
      else
        m_speaker_configured = true;
    });
  });
}

void Device::ReadActiveExtensionID()
{
  ReadData(AddressSpace::I2CBus, EXTENSION_SLAVE, 0xFA, 6, [this](std::optional<Report> id) {
    if (!id)
      return;
    // A last ID byte of 5 marks an active MotionPlus, and the byte before it is its mode. Any
    // other ID belongs to a directly attached extension.
    if ((*id)[5] == 5)
    {
      m_mplus_state.current_mode = (*id)[4];
      LOG_INFO(IOS_WIIMOTE, "WiiRemote: M+ is active in mode: {}.", int((*id)[4]));
      return;
    }
    m_mplus_state.current_mode = 0;
    HandleExtensionID((*id)[4], (*id)[5]);
  });
}

// Records the type and also the mode in which a MotionPlus passes that type through. An unknown
// type still counts as identified, which is what starts the retry in RunTasks, and it leaves the
// wanted mode as it was.
void Device::HandleExtensionID(u8 id_4, u8 id_5)
{
  m_extension_identified = true;
  if (id_4 == 0 && id_5 == 0)
  {
    LOG_INFO(IOS_WIIMOTE, "WiiRemote: Nunchuk is attached.");
    m_extension_type = ExtensionType::Nunchuk;
    m_mplus_desired_mode = NUNCHUK_MODE;
  }
  else if (id_4 == 1 && id_5 == 1)
  {
    LOG_INFO(IOS_WIIMOTE, "WiiRemote: Classic Controller is attached.");
    m_extension_type = ExtensionType::Classic;
    m_mplus_desired_mode = CLASSIC_MODE;
  }
  else
  {
    m_extension_type = ExtensionType::Unsupported;
  }
}

// Assigning empty states also returns the inputs of a removed extension to rest. Forgetting the
// wanted mode holds back any mode change until a new ID tells which one is needed.
void Device::ResetExtensionState(bool forget_desired_mode)
{
  m_nunchuk_state = {};
  m_classic_state = {};
  m_extension_identified = false;
  if (forget_desired_mode)
    m_mplus_desired_mode.reset();
}

bool Device::IsMotionPlusInDesiredMode() const
{
  return m_mplus_state.current_mode && m_mplus_desired_mode &&
         *m_mplus_state.current_mode == *m_mplus_desired_mode;
}

void Device::ProbeMotionPlus()
{
  // With an extension plugged in, failure means going on without a MotionPlus, so mode 0 becomes
  // the wanted one. With an empty port the probe is repeated after the settle time.
  const auto give_up = [this] {
    if (m_extension_port == true)
      m_mplus_desired_mode = 0;
    else
      m_extension_settle_time = Clock::now() + EXTENSION_SETTLE;
  };
  // An inactive MotionPlus answers at its own address, so a single readable byte shows that it is
  // there. It is then initialised before its mode is set.
  ReadData(AddressSpace::I2CBus, INACTIVE_MOTION_PLUS_SLAVE, 0xFE, 1,
           [this, give_up](std::optional<Report> data) {
             if (!data)
             {
               give_up();
               return;
             }
             WriteData(AddressSpace::I2CBus, INACTIVE_MOTION_PLUS_SLAVE, 0xF0, {0x55},
                       [this, give_up](ErrorCode error) {
                         if (error == ErrorCode::Success)
                           TriggerMotionPlusModeChange();
                         else
                           give_up();
                       });
           });
}

void Device::TriggerMotionPlusModeChange()
{
  if (!m_mplus_desired_mode)
    return;
  // An active MotionPlus sits at the extension address; with a known mode of 0 it is still at the
  // inactive one.
  const u8 slave = !m_mplus_state.current_mode || *m_mplus_state.current_mode != 0
                       ? EXTENSION_SLAVE
                       : INACTIVE_MOTION_PLUS_SLAVE;
  WriteData(AddressSpace::I2CBus, slave, 0xFE, {*m_mplus_desired_mode}, [this](ErrorCode) {
    m_extension_settle_time = Clock::now() + EXTENSION_SETTLE;
    // Whatever the acknowledgement says, the mode counts as unknown until the ID is read again, so
    // a change that did not take is noticed.
    m_mplus_state.current_mode.reset();
  });
}

void Device::NunchukState::SetCalibrationData(const std::array<u8, 16>& b, bool bad)
{
  Calibration fallback;
  fallback.accel = {{512, 512, 512}, {740, 740, 740}};
  fallback.stick = {{0, 0}, {128, 128}, {255, 255}};
  // The fallback goes in first, so a calibration exists on every path and RunTasks does not read
  // it again. Stick and accelerometer then replace their parts separately, each only if its own
  // values make sense.
  calibration = fallback;
  if (bad)
    return;
  // For each axis the block holds maximum, minimum and centre in that order: bytes 8 to 10 for x
  // and 11 to 13 for y.
  const StickCalibration stick{{b[9], b[12]}, {b[10], b[13]}, {b[8], b[11]}};
  if (!IsSane(stick.min[0], stick.center[0], stick.max[0]) ||
      !IsSane(stick.min[1], stick.center[1], stick.max[1]))
  {
    LOG_WARNING(IOS_WIIMOTE,
                "WiiRemote: Nunchuk stick calibration is not sane. Using fallback values.");
  }
  else
  {
    calibration->stick = stick;
  }
  const AccelCalibration accel = AccelCalibrationFrom(b.data());
  bool sane = true;
  for (int axis = 0; axis < 3; ++axis)
    sane = sane && accel.zero_g[axis] != accel.one_g[axis];
  if (!sane)
  {
    LOG_WARNING(IOS_WIIMOTE,
                "WiiRemote: Nunchuk accel calibration is not sane. Using fallback values.");
  }
  else
  {
    calibration->accel = accel;
  }
}

void Device::NunchukState::ProcessData(const u8* b)
{
  // A pressed button is a 0 bit, hence the inversion. Buttons need no calibration and work before
  // it has arrived.
  buttons = u8(~b[5] & 3);
  if (!calibration)
    return;
  const StickCalibration& s = calibration->stick;
  stick = {StickValue(b[0], s.min[0], s.center[0], s.max[0]),
           StickValue(b[1], s.min[1], s.center[1], s.max[1])};
  const AccelCalibration& c = calibration->accel;
  // The low bits are at 2, 4 and 6 of the last byte for x, y and z, above the two button bits.
  accel = {Acceleration(u16(b[2] << 2 | (b[5] >> 2 & 3)), c.zero_g[0], c.one_g[0]),
           Acceleration(u16(b[3] << 2 | (b[5] >> 4 & 3)), c.zero_g[1], c.one_g[1]),
           Acceleration(u16(b[4] << 2 | (b[5] >> 6 & 3)), c.zero_g[2], c.one_g[2])};
}

void Device::ClassicState::SetCalibrationData(const std::array<u8, 16>& b, bool bad)
{
  const StickCalibration fallback_stick{{0, 0}, {128, 128}, {255, 255}};
  calibration = Calibration{fallback_stick, fallback_stick, 0, 255, 0, 255};
  if (bad)
    return;
  // Reads six bytes from the given offset, with maximum, minimum and centre for x and then for y.
  // The left stick starts at 0 and the right one at 6, and a stick with implausible values keeps
  // its fallback.
  const auto load = [&](int at, StickCalibration* out, const char* warning) {
    const StickCalibration stick{
        {b[at + 1], b[at + 4]}, {b[at + 2], b[at + 5]}, {b[at], b[at + 3]}};
    if (!IsSane(stick.min[0], stick.center[0], stick.max[0]) ||
        !IsSane(stick.min[1], stick.center[1], stick.max[1]))
    {
      LOG_WARNING(IOS_WIIMOTE, "{}", warning);
      return;
    }
    *out = stick;
  };
  load(0, &calibration->left_stick,
       "WiiRemote: CC left stick calibration is not sane. Using fallback values.");
  load(6, &calibration->right_stick,
       "WiiRemote: CC right stick calibration is not sane. Using fallback values.");
  // The block supplies only the rest positions of the triggers; their maxima keep the fallback of
  // 255.
  calibration->left_trigger_zero = b[12];
  calibration->right_trigger_zero = b[13];
}

void Device::ClassicState::ProcessData(const u8* b)
{
  buttons = u16(~(b[4] | b[5] << 8));
  if (!calibration)
    return;
  const Calibration& c = *calibration;
  const u8 left_x = Widen(b[0] & 0x3F, 6);
  const u8 left_y = Widen(b[1] & 0x3F, 6);
  // The right stick's x is spread over three bytes: two top bits of the first, two of the second
  // and one of the third. With all of them set it is 24 + 6 + 1 = 31, which Widen turns into 255.
  const u8 right_x = Widen(u8((b[0] >> 6) << 3 | (b[1] >> 6) << 1 | b[2] >> 7), 5);
  const u8 right_y = Widen(b[2] & 0x1F, 5);
  // Two bits from the third byte and three from the fourth make up the five bits of the left
  // trigger.
  const u8 trigger_l = Widen(u8((b[2] & 0x60) >> 2 | b[3] >> 5), 5);
  const u8 trigger_r = Widen(b[3] & 0x1F, 5);
  const auto axis = [](u8 value, const StickCalibration& s, int i) {
    return StickValue(value, s.min[i], s.center[i], s.max[i]);
  };
  left_stick = {axis(left_x, c.left_stick, 0), axis(left_y, c.left_stick, 1)};
  right_stick = {axis(right_x, c.right_stick, 0), axis(right_y, c.right_stick, 1)};
  // A trigger whose maximum equals its zero reads 0.
  const auto trigger = [](u8 value, u8 zero, u8 max) {
    return max == zero ? 0.0f : (float(value) - float(zero)) / (float(max) - float(zero));
  };
  left_trigger = trigger(trigger_l, c.left_trigger_zero, c.left_trigger_max);
  right_trigger = trigger(trigger_r, c.right_trigger_zero, c.right_trigger_max);
}

void Device::IRState::ProcessData(const WiimoteCommon::DataReportManipulator& fields)
{
  struct Object
  {
    u16 x;
    u16 y;
    float size;
  };
  std::array<Object, 4> objects;
  const u8* data = fields.IRField();
  switch (fields.IRFieldFormat())
  {
  case WiimoteCommon::IRFormat::Basic:
    // Each group of five bytes holds two objects, and its middle byte has the two high bits of all
    // four coordinates. A low byte of 0x34 with high bits 2 gives 0x234 = 564. This format has no
    // sizes, so a fixed one is used.
    for (int group = 0; group < 2; ++group)
    {
      const u8* g = data + 5 * group;
      objects[2 * group] = {u16(g[0] | (g[2] >> 4 & 3) << 8), u16(g[1] | (g[2] >> 6 & 3) << 8),
                            2.0f / 15};
      objects[2 * group + 1] = {u16(g[3] | (g[2] & 3) << 8), u16(g[4] | (g[2] >> 2 & 3) << 8),
                                2.0f / 15};
    }
    break;
  case WiimoteCommon::IRFormat::Extended:
    for (int i = 0; i < 4; ++i)
    {
      const u8* p = data + 3 * i;
      objects[i] = {u16(p[0] | (p[2] >> 4 & 3) << 8), u16(p[1] | (p[2] >> 6 & 3) << 8),
                    float(p[2] & 0xF) / 15};
    }
    break;
  default:
    return;
  }

  // Running means and sums of squared deviations (Welford's method), so one pass over the visible
  // objects is enough.
  double mean_x = 0, mean_y = 0, m2_x = 0, m2_y = 0;
  int visible = 0;
  for (std::size_t i = 0; i < objects.size(); ++i)
  {
    const Object& object = objects[i];
    // The image is 768 rows high, so a larger y marks an empty slot. Its position and size are
    // cleared, and it does not enter the statistics.
    if (object.y > 767)
    {
      positions[i] = {};
      sizes[i] = 0;
      continue;
    }
    positions[i] = {float(object.x) / 1023, float(object.y) / 767};
    sizes[i] = object.size;
    ++visible;
    const double dx = object.x - mean_x;
    mean_x += dx / visible;
    m2_x += dx * (object.x - mean_x);
    const double dy = object.y - mean_y;
    mean_y += dy / visible;
    m2_y += dy * (object.y - mean_y);
  }
  hidden = visible == 0;
  if (visible >= 2)
  {
    const double sx = std::sqrt(m2_x / visible);
    const double sy = std::sqrt(m2_y / visible);
    // For two objects the spread is their separation divided by 1024. Objects at x 412 and 612 in
    // one row give 200 / 1024, or about 0.195, and so a distance of about 1.33. With fewer than
    // two objects the last distance stands.
    const double spread = std::hypot(sx * 2 / 1024, sy * 2 / 1024);
    // Objects all at one place tell no distance; the last one stands.
    if (spread > 0)
      distance = float((0.2 / spread) * 0.5 / std::tan(0.36651915));
  }
  // Maps the mean position to -1 to 1 on each axis, so an x of 0 gives -1 and 1023 gives 1. With
  // nothing visible the centre is 0, and only the hidden flag tells this from a centred view.
  center =
      visible >= 1 ? Vec2f{float(mean_x / 1023 * 2 - 1), float(mean_y / 767 * 2 - 1)} : Vec2f{};
}

void Device::ProcessNormalExtensionData(const u8* data, std::size_t size)
{
  if (!m_extension_identified || size < 6)
    return;
  if (m_extension_type == ExtensionType::Nunchuk)
    m_nunchuk_state.ProcessData(data);
  else if (m_extension_type == ExtensionType::Classic)
    m_classic_state.ProcessData(data);
}

void Device::ProcessMotionPlusExtensionData(const u8* b, std::size_t size)
{
  if (size < 6)
    return;
  // Every frame of an active MotionPlus says whether an extension is plugged in behind it, which
  // the remote's own status report cannot tell.
  const bool plugged = (b[4] & 1) != 0;
  if (m_mplus_state.passthrough_port != plugged)
  {
    m_mplus_state.passthrough_port = plugged;
    // After an unplug the current mode becomes the wanted one, so no needless change is triggered.
    // After a plug-in the reset forgets the wanted mode until the new extension is identified.
    if (!plugged)
      m_mplus_desired_mode = m_mplus_state.current_mode;
    ResetExtensionState(plugged);
  }
  // This bit tells frames with rotation rates from frames passed on from the extension. Rates are
  // 14-bit values: high bits 0x1F and low byte 0x7F make 0x1F7F = 8063. Without calibration they
  // are dropped.
  if (b[5] & 2)
  {
    if (m_mplus_state.calibration)
    {
      const WiimoteEmu::MotionPlusData data{u16((b[5] >> 2) << 8 | b[2]),
                                            u16((b[4] >> 2) << 8 | b[1]),
                                            u16((b[3] >> 2) << 8 | b[0]),
                                            u8(b[3] & 1),
                                            u8(b[4] >> 1 & 1),
                                            u8(b[3] >> 1 & 1)};
      m_mplus_state.gyro =
          WiimoteEmu::MotionPlus::ConvertToAngularVelocity(data, *m_mplus_state.calibration);
    }
    return;
  }
  // In any other mode the passed-on bytes would be rearranged for a different type of extension.
  if (!IsMotionPlusInDesiredMode())
    return;
  std::array<u8, 6> copy;
  std::copy_n(b, 6, copy.begin());
  // Restores the extension's usual bit layout in a copy, so that the same decoder serves both ways
  // of attachment.
  WiimoteEmu::MotionPlus::ApplyPassthroughBits(
      WiimoteEmu::MotionPlus::PassthroughMode(*m_mplus_state.current_mode), copy.data());
  ProcessNormalExtensionData(copy.data(), copy.size());
}

// Fuses three sources. The gyroscope's rates are integrated over the time since the last call,
// then gravity corrects pitch and roll, and the sensor bar, when visible, corrects the pointing
// direction. The corrections are applied per decoded report and are not scaled by time. The
// division by 1e9 expects a clock that counts nanoseconds.
void Device::UpdateOrientation()
{
  const Clock::time_point now = Clock::now();
  const float dt = float((now - m_last_orientation_update).count()) / 1e9f;
  m_last_orientation_update = now;

  m_orientation = WiimoteEmu::GyroRotation(-m_mplus_state.gyro * dt) * m_orientation;
  const bool active = m_mplus_state.current_mode.value_or(0) != 0;
  if (m_accel.LengthSquared() != 0)
  {
    // With gyroscope data a weight of 0.04 only removes drift. Without it the accelerometer is the
    // main source, so it gets 0.5. A zero vector has no direction and is skipped.
    m_orientation =
        WiimoteEmu::BlendWithGravity(m_orientation, m_accel, active ? 0.04f : 0.5f, {0, 0, 1});
  }
  if (!m_ir_state.hidden)
  {
    // The constants are the camera's vertical and horizontal view angles in radians. A bar at the
    // image's edge, with x of 1, is half of 0.733 away, about 0.367 radians or 21 degrees.
    const Vec3f pointing{-(m_ir_state.center.y * 0.5497787f * 0.5f), -0.0f,
                         -(m_ir_state.center.x * 0.7330383f * 0.5f)};
    const Vec3f target = WiimoteEmu::GyroRotation(pointing).Rotate({0, 1, 0});
    m_orientation =
        WiimoteEmu::BlendWithGravity(m_orientation, target, active ? 0.035f : 0.45f, {0, 1, 0});
  }
  // Repeated multiplication and blending let rounding errors build up, so the quaternion is
  // brought back to unit length each time.
  m_orientation = m_orientation.Normalized();
  constexpr float PI = 3.1415927f;
  // Angles are given as parts of a half turn, so 90 degrees reads 0.5.
  m_rotation_inputs = {WiimoteEmu::PitchOf(m_orientation) / PI,
                       WiimoteEmu::RollOf(m_orientation) / PI,
                       WiimoteEmu::YawOf(m_orientation) / PI};
}
}  // namespace ciface::WiimoteController
