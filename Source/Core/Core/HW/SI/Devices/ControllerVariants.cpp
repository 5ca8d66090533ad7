/*
 * Adapts the standard controller device to hardware that shares its protocol. Each class overrides
 * the steps in which it differs, such as the ID reply, the two poll words or the motor command,
 * and passes other requests on to CSIDevice_GCController. The buttons stay in the upper half of
 * `high`, and `low` holds four analog bytes.
 */
#include "Core/HW/SI/Devices/ControllerVariants.h"

#include <algorithm>
#include <cstring>

#include "Common/Logging/Log.h"
#include "Core/Config/DeviceSettings.h"
#include "Core/Core.h"
#include "Core/HW/Controllers/Controllers.h"
#include "Core/NetPlay/NetPlay.h"
#include "InputCommon/GCAdapter.h"

namespace SerialInterface
{
namespace
{
constexpr u32 DANCE_MAT_ID = 0x0900'0300;
constexpr u32 STEERING_WHEEL_ID = 0x0800'0000;
constexpr u32 NO_DEVICE_ID = 0x0800'0000;

constexpr u8 CENTER = GCPadStatus::STICK_CENTER;
constexpr u32 KONGA_BUTTONS =
    PAD_BUTTON_A | PAD_BUTTON_B | PAD_BUTTON_X | PAD_BUTTON_Y | PAD_BUTTON_START | PAD_BUTTON_R;

constexpr u8 WHEEL_MODE = 6;
constexpr u32 PEDALS_CONNECTED = 0x0800;
constexpr u32 FORCE_MOTOR_OFF = 2;
constexpr u32 FORCE_MOTOR_ON = 3;

// Takes the larger of two deflections, one stick above the centre or the other below it, and
// doubles it to fill a byte. A stick 64 above the centre gives 128; with both at rest the result
// is 0. The clamp is needed because deflections the wrong way are negative and a doubled 128 would
// be 256.
u8 PedalTravel(u8 pushed_up, u8 pulled_down)
{
  return u8(std::clamp(2 * std::max(pushed_up - CENTER, CENTER - pulled_down), 0, 255));
}
}  // namespace

PollResult CSIDevice_Konga::GetData(u32& high, u32& low)
{
  const PollResult result = CSIDevice_GCController::GetData(high, low);
  // The mask also clears the main stick in the lower half and the origin flags among the buttons.
  if (result == PollResult::NewData)
    high &= KONGA_BUTTONS << 16;
  return result;
}

int CSIDevice_RemappedPad::RunBuffer(TransferBuffer& buffer, int request_length)
{
  // Only Identify gets the mat's ID; other requests, Reset included, are answered by the base
  // class.
  if (Request(buffer[0]) == Request::Identify)
    return WriteIDResponse(DANCE_MAT_ID, buffer);
  return CSIDevice_GCController::RunBuffer(buffer, request_length);
}

PollResult CSIDevice_RemappedPad::GetData(u32& high, u32& low)
{
  // The base call reads the pad, handles the button combos and fills `high` through
  // MapPadStatus(). Its analog word is then replaced by a fixed one.
  CSIDevice_GCController::GetData(high, low);
  low = PackBytes(CENTER, CENTER, 0xFF, 0xFF);
  return PollResult::NewData;
}

u32 CSIDevice_RemappedPad::MapPadStatus(const GCPadStatus& status) const
{
  u32 buttons =
      status.buttons & (PAD_BUTTON_UP | PAD_BUTTON_DOWN | PAD_BUTTON_LEFT | PAD_BUTTON_RIGHT |
                        PAD_BUTTON_A | PAD_BUTTON_B | PAD_BUTTON_Z | PAD_BUTTON_START);
  // X and Y trade places. Both tests look at the original status, so that one swap cannot undo the
  // other.
  if (status.buttons & PAD_BUTTON_X)
    buttons |= PAD_BUTTON_Y;
  if (status.buttons & PAD_BUTTON_Y)
    buttons |= PAD_BUTTON_X;
  return buttons << 16 | CENTER << 8 | CENTER;
}

int CSIDevice_GCSteeringWheel::RunBuffer(TransferBuffer& buffer, int request_length)
{
  if (AsksForID(Request(buffer[0])))
    return WriteIDResponse(STEERING_WHEEL_ID, buffer);
  return CSIDevice_GCController::RunBuffer(buffer, request_length);
}

PollResult CSIDevice_GCSteeringWheel::GetData(u32& high, u32& low)
{
  // The wheel's own layout applies in this mode only; in the others it reports like a standard
  // controller.
  if (GetMode() != WHEEL_MODE)
    return CSIDevice_GCController::GetData(high, low);

  const GCPadStatus status = GetPadStatus();
  // Main stick up or C-stick down accelerates; the opposite directions brake.
  const u8 accelerator = PedalTravel(status.stickY, status.substickY);
  const u8 brake = PedalTravel(status.substickY, status.stickY);
  high = u32(status.buttons | PAD_USE_ORIGIN) << 16 | PEDALS_CONNECTED | status.stickX;
  low = PackBytes(accelerator, brake, status.triggerLeft, status.triggerRight);
  // This path bypasses the base class's GetData(), so without this call the held combos would go
  // unnoticed.
  HandleButtonCombos(status);
  return PollResult::NewData;
}

void CSIDevice_GCSteeringWheel::SendCommand(DirectCommand command, bool polled)
{
  if (command.GetKind() != DirectCommand::Kind::Force)
    return CSIDevice_GCController::SendCommand(command, polled);

  // The strength is centred on 128 and becomes a signed value: 0 gives -1, 128 gives 0 and 192
  // gives 0.5.
  if (command.ForceType() == FORCE_MOTOR_OFF)
    Pad::Rumble(GetChannel(), 0.0);
  else if (command.ForceType() == FORCE_MOTOR_ON)
    Pad::Rumble(GetChannel(), command.ForceStrength() / 128.0 - 1.0);
  else
    LOG_WARNING(SI, "Unknown CMD_FORCE type {}", command.ForceType());

  if (!polled)
    SetMode(command.Mode());
}

// The adapter is told to announce the port's controller again, so that this device takes a new
// origin from it.
CSIDevice_GCAdapter::CSIDevice_GCAdapter(Core::System& system, SIDeviceType type, int channel)
    : CSIDevice_GCController(system, type, channel), m_simulate_konga(false)
{
  GCAdapter::ResetDeviceType(channel);
  const int local_pad = NetPlay::InGamePadToLocalPad(channel);
  // When no local pad plays this port, the setting is not read and stays false.
  if (local_pad < Controllers::PORT_COUNT)
    m_simulate_konga = GetInfoForSimulateKonga(local_pad).Get();
}

GCPadStatus CSIDevice_GCAdapter::ReadHostPad()
{
  return GCAdapter::Input(GetChannel());
}

int CSIDevice_GCAdapter::RunBuffer(TransferBuffer& buffer, int request_length)
{
  // When determinism is wanted, the reply must not depend on what is plugged into this host, so
  // the adapter is not asked.
  if (Core::WantsDeterminism() || GCAdapter::DeviceConnected(GetChannel()))
    return CSIDevice_GCController::RunBuffer(buffer, request_length);

  // This one reply goes out with its lowest byte first.
  std::memcpy(buffer.data(), &NO_DEVICE_ID, sizeof(NO_DEVICE_ID));
  return sizeof(NO_DEVICE_ID);
}

PollResult CSIDevice_GCAdapter::GetData(u32& high, u32& low)
{
  const PollResult result = CSIDevice_GCController::GetData(high, low);
  if (result == PollResult::NewData && m_simulate_konga)
    high &= KONGA_BUTTONS << 16;
  return result;
}
}  // namespace SerialInterface
