/*
 * Reads the Steam Deck's controls through HIDAPI and offers them as one device. PopulateDevices
 * finds the right HID interface, opens it without blocking and hands the handle to a Device, which
 * owns it from then on. Each UpdateInput empties the queue of reports and keeps the newest good
 * one in m_report. The inputs are built from tables of names, offsets and ranges, and decode their
 * field from that stored report whenever they are read.
 */
#include "InputCommon/ControllerInterface/SteamDeck/SteamDeck.h"

#include <array>
#include <cstring>
#include <numbers>
#include <string>

#include <hidapi.h>

#include "Common/Logging/Log.h"
#include "InputCommon/ControllerInterface/ControllerInterface.h"
#include "InputCommon/ControllerInterface/Device.h"
#include "InputCommon/HidUtils.h"

namespace ciface::SteamDeck
{
namespace
{
constexpr std::string_view SOURCE = "SteamDeck";
constexpr u16 VENDOR_ID = 0x28DE;
constexpr u16 PRODUCT_ID = 0x1205;
constexpr int CONTROLS_INTERFACE = 2;
constexpr std::size_t REPORT_SIZE = 64;
// A report that does not begin with these bytes is dropped.
constexpr std::array<u8, 4> REPORT_HEADER = {0x01, 0x00, 0x09, 0x40};
constexpr int SETTINGS_INTERVAL = 250;
constexpr std::array<u8, 6> SETTINGS_REPORT_START = {0x00, 0x87, 0x03, 0x30, 0x18, 0x00};

// Negative ranges in the tables below choose the opposite direction.
constexpr double STICK_RANGE = 32767;
constexpr double TRIGGER_RANGE = 32767;
// Converts to metres a second squared: a raw 16384 is one g and reads 9.80665.
constexpr double ACCEL_RANGE = 16384 / 9.80665;
// Converts to radians a second: a raw 16384 is 1000 degrees a second and reads about 17.45.
constexpr double GYRO_RANGE = 16.384 * 180 / std::numbers::pi;

// Byte positions in a report. The two button words take 4 bytes each and the other fields 2, so
// the last field ends exactly at REPORT_SIZE.
enum ReportOffset : std::size_t
{
  BUTTONS_A = 8,
  BUTTONS_B = 12,
  LEFT_PAD_X = 16,
  LEFT_PAD_Y = 18,
  RIGHT_PAD_X = 20,
  RIGHT_PAD_Y = 22,
  ACCEL_X = 24,
  ACCEL_Y = 26,
  ACCEL_Z = 28,
  GYRO_PITCH = 30,
  GYRO_ROLL = 32,
  GYRO_YAW = 34,
  LEFT_TRIGGER = 44,
  RIGHT_TRIGGER = 46,
  LEFT_STICK_X = 48,
  LEFT_STICK_Y = 50,
  RIGHT_STICK_X = 52,
  RIGHT_STICK_Y = 54,
  LEFT_PAD_PRESSURE = 56,
  RIGHT_PAD_PRESSURE = 58,
  LEFT_STICK_CAPACITANCE = 60,
  RIGHT_STICK_CAPACITANCE = 62,
};

// A button is pressed when its mask's bit is set in the 32-bit word at that offset.
struct Button
{
  const char* name;
  std::size_t word;
  u32 mask;
};

constexpr std::array BUTTONS = {
    Button{"R2 Full Pull", BUTTONS_A, 0x1},
    Button{"L2 Full Pull", BUTTONS_A, 0x2},
    Button{"R1", BUTTONS_A, 0x4},
    Button{"L1", BUTTONS_A, 0x8},
    Button{"Y", BUTTONS_A, 0x10},
    Button{"B", BUTTONS_A, 0x20},
    Button{"X", BUTTONS_A, 0x40},
    Button{"A", BUTTONS_A, 0x80},
    Button{"D-Pad Up", BUTTONS_A, 0x100},
    Button{"D-Pad Right", BUTTONS_A, 0x200},
    Button{"D-Pad Left", BUTTONS_A, 0x400},
    Button{"D-Pad Down", BUTTONS_A, 0x800},
    Button{"View", BUTTONS_A, 0x1000},
    Button{"Steam", BUTTONS_A, 0x2000},
    Button{"Menu", BUTTONS_A, 0x4000},
    Button{"L5", BUTTONS_A, 0x8000},
    Button{"R5", BUTTONS_A, 0x10000},
    Button{"Left Trackpad Click", BUTTONS_A, 0x20000},
    Button{"Right Trackpad Click", BUTTONS_A, 0x40000},
    Button{"Left Trackpad Touch", BUTTONS_A, 0x80000},
    Button{"Right Trackpad Touch", BUTTONS_A, 0x100000},
    Button{"L3", BUTTONS_A, 0x400000},
    Button{"R3", BUTTONS_A, 0x4000000},
    Button{"L4", BUTTONS_B, 0x200},
    Button{"R4", BUTTONS_B, 0x400},
    Button{"Left Stick Touch", BUTTONS_B, 0x4000},
    Button{"Right Stick Touch", BUTTONS_B, 0x8000},
    Button{"Quick Access", BUTTONS_B, 0x40000},
};

// One direction of a signed 16-bit field. The raw value is divided by the range, whose sign says
// which way counts as positive.
struct Axis
{
  const char* name;
  std::size_t field;
  double range;
  Core::Detectable detectable;
};

constexpr auto YES = Core::Detectable::Yes;
constexpr auto NO = Core::Detectable::No;

// Both halves of an axis read the same field: a raw -32767 gives 1 for "Left Stick X-" and -1 for
// "Left Stick X+".
constexpr std::array AXES = {
    Axis{"Left Stick X-", LEFT_STICK_X, -STICK_RANGE, YES},
    Axis{"Left Stick X+", LEFT_STICK_X, STICK_RANGE, YES},
    Axis{"Left Stick Y-", LEFT_STICK_Y, -STICK_RANGE, YES},
    Axis{"Left Stick Y+", LEFT_STICK_Y, STICK_RANGE, YES},
    Axis{"Right Stick X-", RIGHT_STICK_X, -STICK_RANGE, YES},
    Axis{"Right Stick X+", RIGHT_STICK_X, STICK_RANGE, YES},
    Axis{"Right Stick Y-", RIGHT_STICK_Y, -STICK_RANGE, YES},
    Axis{"Right Stick Y+", RIGHT_STICK_Y, STICK_RANGE, YES},
    Axis{"Left Trackpad X-", LEFT_PAD_X, -STICK_RANGE, YES},
    Axis{"Left Trackpad X+", LEFT_PAD_X, STICK_RANGE, YES},
    Axis{"Left Trackpad Y-", LEFT_PAD_Y, -STICK_RANGE, YES},
    Axis{"Left Trackpad Y+", LEFT_PAD_Y, STICK_RANGE, YES},
    Axis{"Right Trackpad X-", RIGHT_PAD_X, -STICK_RANGE, YES},
    Axis{"Right Trackpad X+", RIGHT_PAD_X, STICK_RANGE, YES},
    Axis{"Right Trackpad Y-", RIGHT_PAD_Y, -STICK_RANGE, YES},
    Axis{"Right Trackpad Y+", RIGHT_PAD_Y, STICK_RANGE, YES},
};

constexpr std::array CAPACITANCES = {
    Axis{"Left Stick Capacitance", LEFT_STICK_CAPACITANCE, STICK_RANGE, YES},
    Axis{"Right Stick Capacitance", RIGHT_STICK_CAPACITANCE, STICK_RANGE, YES},
};

// These are kept out of detection. Gravity alone holds an accelerometer axis away from 0 while the
// device lies still.
constexpr std::array MOTION = {
    Axis{"Accel Up", ACCEL_Z, -ACCEL_RANGE, NO},
    Axis{"Accel Down", ACCEL_Z, ACCEL_RANGE, NO},
    Axis{"Accel Left", ACCEL_X, ACCEL_RANGE, NO},
    Axis{"Accel Right", ACCEL_X, -ACCEL_RANGE, NO},
    Axis{"Accel Forward", ACCEL_Y, -ACCEL_RANGE, NO},
    Axis{"Accel Backward", ACCEL_Y, ACCEL_RANGE, NO},
    Axis{"Gyro Pitch Up", GYRO_PITCH, GYRO_RANGE, NO},
    Axis{"Gyro Pitch Down", GYRO_PITCH, -GYRO_RANGE, NO},
    Axis{"Gyro Roll Left", GYRO_ROLL, -GYRO_RANGE, NO},
    Axis{"Gyro Roll Right", GYRO_ROLL, GYRO_RANGE, NO},
    Axis{"Gyro Yaw Left", GYRO_YAW, GYRO_RANGE, NO},
    Axis{"Gyro Yaw Right", GYRO_YAW, -GYRO_RANGE, NO},
};

class Device final : public Core::Device
{
public:
  // Takes ownership of the handle, which the destructor closes.
  explicit Device(hid_device* handle);
  ~Device() override { HidUtils::GetLibrary().Close(m_handle); }

  std::string GetName() const override { return "Steam Deck"; }
  std::string GetSource() const override { return std::string(SOURCE); }
  Core::RefreshStatus UpdateInput() override;

private:
  // Copies the bytes rather than casting a pointer, so alignment does not matter. The value is
  // taken in the host's byte order, and the offset plus the size of T must stay within the report.
  template <typename T>
  T Field(std::size_t offset) const
  {
    T value;
    std::memcpy(&value, &m_report[offset], sizeof(T));
    return value;
  }

  void AddAxes(std::span<const Axis> axes)
  {
    for (const Axis& axis : axes)
    {
      // Copies the field and the range, so the input does not depend on the table. It does keep a
      // pointer to the device, which owns it.
      AddInput(Core::MakeInput(
          axis.name,
          [this, field = axis.field, range = axis.range] { return Field<s16>(field) / range; },
          axis.detectable));
    }
  }

  // Unlike the axes, these fields are unsigned and have no opposite direction. A raw 32767 reads
  // 1.
  void AddTrigger(const char* name, std::size_t field)
  {
    AddInput(Core::MakeInput(name, [this, field] { return Field<u16>(field) / TRIGGER_RANGE; }));
  }

  hid_device* m_handle;
  // All zeros until the first good report, so nothing is pressed and every axis rests at 0.
  std::array<u8, REPORT_SIZE> m_report{};
  int m_settings_poll_counter = 0;
};

Device::Device(hid_device* handle) : m_handle(handle)
{
  for (const Button& button : BUTTONS)
  {
    // Both button words are read through the same lambda, which differs only in offset and mask.
    AddInput(Core::MakeInput(button.name, [this, word = button.word, mask = button.mask] {
      return (Field<u32>(word) & mask) ? 1.0 : 0.0;
    }));
  }
  AddTrigger("L2", LEFT_TRIGGER);
  AddTrigger("R2", RIGHT_TRIGGER);
  AddAxes(AXES);
  AddTrigger("Left Trackpad Pressure", LEFT_PAD_PRESSURE);
  AddTrigger("Right Trackpad Pressure", RIGHT_PAD_PRESSURE);
  AddAxes(CAPACITANCES);
  AddAxes(MOTION);
}

// Only the newest of the queued reports counts. Every 250th poll the controls are told again to
// report what they do, or they fall back to acting as a mouse and keyboard.
Core::RefreshStatus Device::UpdateInput()
{
  // The counter is compared before it is raised, so the test holds when it stands at 249, on the
  // 250th call.
  if (m_settings_poll_counter++ == SETTINGS_INTERVAL - 1)
  {
    m_settings_poll_counter = 0;
    // The bytes after the fixed start are sent as 0.
    std::array<u8, 65> settings{};
    std::copy(SETTINGS_REPORT_START.begin(), SETTINGS_REPORT_START.end(), settings.begin());
    HidUtils::GetLibrary().SendFeatureReport(m_handle, settings.data(), settings.size());
  }

  HidUtils::Library& hid = HidUtils::GetLibrary();
  std::array<u8, REPORT_SIZE> report;
  // With nothing waiting, the inputs go on reading the last report.
  if (hid.Read(m_handle, report.data(), report.size()) <= 0)
    return Core::RefreshStatus::Success;
  // A second buffer, so that the read that ends the loop cannot disturb the newest report.
  std::array<u8, REPORT_SIZE> newer;
  // Ends only because the handle does not block. On a blocking handle it would wait for the next
  // report each time.
  while (hid.Read(m_handle, newer.data(), newer.size()) > 0)
    report = newer;

  // Only the newest report is checked. If it is bad, the older ones from this poll are gone too,
  // and the inputs keep the values of the poll before.
  if (!std::equal(REPORT_HEADER.begin(), REPORT_HEADER.end(), report.begin()))
  {
    LOG_ERROR(CI, "Steam Deck bad report");
    return Core::RefreshStatus::Success;
  }
  m_report = report;
  return Core::RefreshStatus::Success;
}

class InputBackend final : public ciface::InputBackend
{
public:
  using ciface::InputBackend::InputBackend;

  void PopulateDevices() override;
};

// Leaves the device list untouched unless the controls were found, opened and set up.
void InputBackend::PopulateDevices()
{
  LOG_INFO(CI, "SteamDeck PopulateDevices");
  HidUtils::Library& hid = HidUtils::GetLibrary();
  hid_device_info* const list = hid.Enumerate(VENDOR_ID, PRODUCT_ID);
  const hid_device_info* found = nullptr;
  for (const hid_device_info* entry = list; entry; entry = entry->next)
  {
    LOG_INFO(CI, "Found {} (interface {})", entry->path, entry->interface_number);
    // One controller shows up as several HID interfaces, and only this one carries the controls.
    // The first match is taken.
    if (entry->interface_number == CONTROLS_INTERFACE)
    {
      found = entry;
      break;
    }
  }
  if (!found)
  {
    hid.FreeEnumeration(list);
    LOG_INFO(CI, "No Steam Deck interface found");
    return;
  }

  // The path belongs to the list, so it is copied before the list is freed.
  const std::string path = found->path;
  hid.FreeEnumeration(list);
  LOG_INFO(CI, "Found Steam Deck controls at {}", path);

  hid_device* const handle = hid.OpenPath(path.c_str());
  if (!handle)
  {
    LOG_ERROR(CI, "Steam Deck controls could not be opened");
    return;
  }
  // UpdateInput depends on this, so a handle that would block is closed and not used.
  if (hid.SetNonblocking(handle, true) != 0)
  {
    LOG_ERROR(CI, "Steam Deck controls could not be set nonblocking");
    hid.Close(handle);
    return;
  }
  // Takes out the device of an earlier call, so there is never more than one. It happens only once
  // the new handle is ready, so a failure above leaves the earlier device in place.
  m_interface.RemoveDevice([](const Core::Device& device) { return device.GetSource() == SOURCE; });
  m_interface.AddDevice(std::make_shared<Device>(handle));
}
}  // namespace

std::unique_ptr<ciface::InputBackend> CreateInputBackend(ControllerInterface& owner)
{
  return std::make_unique<InputBackend>(owner);
}
}  // namespace ciface::SteamDeck
