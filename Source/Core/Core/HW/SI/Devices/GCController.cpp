/*
 * Emulates the standard controller: it answers the serial interface's requests and packs the pad's
 * state into two poll words. Every reading goes through GetPadStatus(), which takes it from
 * netplay, a movie or the host and renews the origin when the pad asks for it. GetData() then
 * checks the held button combos and packs the result according to the mode that SendCommand() last
 * set. Variants of the controller reuse this path and replace single steps, such as ReadHostPad()
 * and MapPadStatus().
 */
#include "Core/HW/SI/Devices/GCController.h"

#include <cstring>
#include <optional>

#include "Common/Alert.h"
#include "Common/PointerWrap.h"
#include "Core/CoreTiming.h"
#include "Core/HW/Controllers/Controllers.h"
#include "Core/HW/ProcessorInterface.h"
#include "Core/HW/SystemTimers.h"
#include "Core/Movie.h"
#include "Core/NetPlay/NetPlay.h"
#include "Core/System.h"
#include "InputCommon/GCAdapter.h"

namespace SerialInterface
{
namespace
{
using ButtonCombo = CSIDevice_GCController::ButtonCombo;

constexpr u32 CONTROLLER_ID = 0x0900'0000;
constexpr u32 COMBO_SECONDS = 3;

// Six analog values must fit into four bytes; the mode says which of them lose precision.
std::optional<u32> PackAnalogValues(const GCPadStatus& pad, u8 mode)
{
  // Keeps the upper four bits of each value, the first on top: 0xAB and 0xCD become 0xAC.
  const auto halves = [](u8 first, u8 second) { return u8((first & 0xF0) | second >> 4); };
  const u8 substick = halves(pad.substickX, pad.substickY);
  const u8 triggers = halves(pad.triggerLeft, pad.triggerRight);
  const u8 buttons = halves(pad.analogA, pad.analogB);

  switch (mode)
  {
  case 0:
  case 5:
  case 6:
  case 7:
    return PackBytes(pad.substickX, pad.substickY, triggers, buttons);
  case 1:
    return PackBytes(substick, pad.triggerLeft, pad.triggerRight, buttons);
  case 2:
    return PackBytes(substick, triggers, pad.analogA, pad.analogB);
  case 3:
    return PackBytes(pad.substickX, pad.substickY, pad.triggerLeft, pad.triggerRight);
  case 4:
    return PackBytes(pad.substickX, pad.substickY, pad.analogA, pad.analogB);
  default:
    // An unknown mode makes GetData() leave the caller's `low` as it was.
    return std::nullopt;
  }
}

// The directions, Z and the triggers make no difference.
ButtonCombo FindCombo(u16 buttons)
{
  // The remaining buttons must match exactly, so holding A as well breaks a combo.
  switch (buttons & 0xFF00)
  {
  case PAD_BUTTON_X | PAD_BUTTON_Y | PAD_BUTTON_START:
    return ButtonCombo::Origin;
  case PAD_BUTTON_B | PAD_BUTTON_X | PAD_BUTTON_START:
    return ButtonCombo::Reset;
  default:
    return ButtonCombo::None;
  }
}
}  // namespace

int CSIDevice_GCController::RunBuffer(TransferBuffer& buffer, int request_length)
{
  // This is a full poll and not a mere query: it advances a movie's input and may renew the
  // origin. Reading the pad a second time for one request would put a recording out of step.
  if (!GetPadStatus().isConnected)
    return NO_REPLY;

  switch (Request(buffer[0]))
  {
  case Request::Identify:
  case Request::Reset:
    return WriteIDResponse(CONTROLLER_ID, buffer);
  case Request::ReadController:
    LOG_INFO(SI, "PAD - Direct (Request length: {})", request_length);
    return WritePollWords(buffer);
  case Request::GetOrigin:
    LOG_INFO(SI, "PAD - Get Origin");
    return WriteOrigin(buffer);
  case Request::Recalibrate:
    LOG_INFO(SI, "PAD - Recalibrate");
    return WriteOrigin(buffer);
  case Request::SetGameID:
    return REPLY_NOT_READY;
  default:
    LOG_ERROR(SI, "Unknown SI command     ({:#x})", buffer[0]);
    ALERT_WARNING("SI: Unknown command ({:#x})", buffer[0]);
    return REPLY_NOT_READY;
  }
}

int CSIDevice_GCController::WriteOrigin(TransferBuffer& buffer) const
{
  // The struct goes out byte for byte, so the order of its fields is the order of the reply.
  std::memcpy(buffer.data(), &m_origin, sizeof(m_origin));
  return sizeof(m_origin);
}

PollResult CSIDevice_GCController::GetData(u32& high, u32& low)
{
  GCPadStatus status = GetPadStatus();
  if (!status.isConnected)
    return PollResult::NoResponse;

  // The flag has to be set before the words are packed, since it reaches the guest among the
  // buttons in `high`.
  if (HandleButtonCombos(status) == ButtonCombo::Origin)
    status.buttons |= PAD_GET_ORIGIN;
  high = MapPadStatus(status);
  low = PackAnalogValues(status, m_mode).value_or(low);
  return PollResult::NewData;
}

u32 CSIDevice_GCController::MapPadStatus(const GCPadStatus& status) const
{
  // The main stick fills the lower half, X above Y: 0x80 and 0x90 give 0x8090.
  return u32(status.buttons | PAD_USE_ORIGIN) << 16 | status.stickX << 8 | status.stickY;
}

GCPadStatus CSIDevice_GCController::ReadHostPad()
{
  return Pad::GetStatus(GetChannel());
}

GCPadStatus CSIDevice_GCController::GetPadStatus()
{
  GCPadStatus status;
  if (NetPlay::IsNetPlayRunning())
  {
    // Every machine reads the same statuses; the netplay read has given them to the movie.
    m_system.GetMovie().MarkInputPolled();
    // A port without netplay input counts as unplugged, and RunBuffer() and GetData() then report
    // no reply.
    if (!NetPlay::GetPadInput(GetChannel(), status))
      status = {.isConnected = false};
  }
  else
  {
    status = ReadHostPad();
    ApplyPadStatusHooks(m_system.GetMovie(), GetChannel(), status);
  }
  // Checked after both branches, so an origin request that came through netplay or a movie has the
  // same effect as one from the host.
  if (status.buttons & PAD_GET_ORIGIN)
    SetOrigin(status);
  return status;
}

// Playback comes before recording: the movie's data replaces the status that was just read, while
// a recording stores it. Only these two count the poll; otherwise the movie is merely shown the
// current state.
void CSIDevice_GCController::ApplyPadStatusHooks(Movie::MovieManager& movie, int channel,
                                                 GCPadStatus& status)
{
  movie.MarkInputPolled();
  if (movie.IsPlayingInput())
  {
    movie.PlayController(status, channel);
    movie.CountInputPoll();
  }
  else if (movie.IsRecordingInput())
  {
    movie.RecordPadInput(status, channel);
    movie.CountInputPoll();
  }
  else
  {
    movie.SetPadState(status, channel);
  }
}

void CSIDevice_GCController::SetOrigin(const GCPadStatus& status)
{
  m_origin.sticks = {status.stickX, status.stickY, status.substickX, status.substickY};
  m_origin.triggers = {status.triggerLeft, status.triggerRight};
}

ButtonCombo CSIDevice_GCController::HandleButtonCombos(const GCPadStatus& status)
{
  const ButtonCombo combo = FindCombo(status.buttons);
  // Stores the current combo and compares it with the previous one in a single step. Letting go,
  // or changing to the other combo, restarts the timing.
  const bool is_new = std::exchange(m_last_combo, combo) != combo;
  if (combo == ButtonCombo::None)
    return ButtonCombo::None;

  const u64 now = m_system.GetCoreTiming().GetTicks();
  if (is_new)
    m_combo_start_ticks = now;
  // The combo must be held for more than three seconds of emulated time, so a host running at
  // double speed needs only half as long.
  if (u32(now - m_combo_start_ticks) <=
      COMBO_SECONDS * m_system.GetSystemTimers().GetTicksPerSecond())
  {
    return ButtonCombo::None;
  }

  if (combo == ButtonCombo::Reset)
  {
    LOG_INFO(SI, "PAD - COMBO_RESET");
    m_system.GetProcessorInterface().TapResetButton();
  }
  else
  {
    LOG_INFO(SI, "PAD - COMBO_ORIGIN");
    SetOrigin(status);
  }
  // Forgetting the combo makes the next poll treat it as new, so buttons that stay down trigger it
  // again only after another three seconds.
  m_last_combo = ButtonCombo::None;
  return combo;
}

void CSIDevice_GCController::SendCommand(DirectCommand command, bool polled)
{
  if (command.GetKind() == DirectCommand::Kind::Controller)
  {
    Rumble(GetChannel(), command.StartsMotor() ? 1.0 : 0.0, GetDeviceType());
    // A command that is sent as part of polling may work the motor but leaves the mode alone.
    if (!polled)
      SetMode(command.Mode());
  }
  else if (command.GetKind() != DirectCommand::Kind::None)
  {
    LOG_ERROR(SI, "Unknown direct command     ({:#x})", command.hex);
    ALERT_WARNING("SI: Unknown direct command");
  }
}

// A controller on the USB adapter is none of the emulated pads; only a strength of 1 starts its
// motor.
void CSIDevice_GCController::Rumble(int pad, double strength, SIDeviceType type)
{
  if (type == SIDeviceType::AdapterController)
  {
    GCAdapter::Output(pad, u8(strength));
    return;
  }
  if (!IsGCControllerDevice(type))
    return;
  // In a netplay game only the player who holds the pad feels it.
  const int local_pad = NetPlay::IsNetPlayRunning() ? NetPlay::InGamePadToLocalPad(pad) : pad;
  if (local_pad < Controllers::PORT_COUNT)
    Pad::Rumble(local_pad, strength);
}

void CSIDevice_GCController::SetMode(u8 mode)
{
  m_mode = mode;
  LOG_INFO(SI, "PAD {} set to mode {}", GetChannel(), mode);
}

void CSIDevice_GCController::DoState(PointerWrap& p)
{
  // The combo's start is saved along with the combo, so that a hold in progress goes on correctly
  // after a state is loaded.
  p.Do(m_origin, m_mode, m_combo_start_ticks, m_last_combo);
}
}  // namespace SerialInterface
