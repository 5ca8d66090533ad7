/*
 * Records the game's controller input and plays it back. `m_mode` says which of the two is going
 * on, and `m_position` and `m_wiimote_position` are indexes into the two input lists of
 * `m_recording`. At a pad's poll, recording appends a record while playback replaces the status
 * with the next one. Savestates carry the positions and counters but not the input itself, so
 * `DoState` must be followed by `OnStateLoaded`, which fits the movie to the loaded position. The
 * displayed input has its own mutex and is kept even without a movie.
 */
#include "Core/Movie.h"

#include <fmt/chrono.h>
#include <fmt/format.h>

#include "Common/Alert.h"
#include "Common/PointerWrap.h"
#include "Common/Text/StringUtil.h"
#include "Common/Timer.h"
#include "Core/Config/DeviceSettings.h"
#include "Core/Config/PlaybackSettings.h"
#include "Core/Config/TimingSettings.h"
#include "Core/ConfigLoaders/MovieConfigLoader.h"
#include "Core/Core.h"
#include "Core/CoreTiming.h"
#include "Core/DSPEmulator.h"
#include "Core/HW/CPU.h"
#include "Core/HW/DSP.h"
#include "Core/HW/DSPLLE/DSPRoms.h"
#include "Core/HW/DVD/DVDInterface.h"
#include "Core/HW/EXI/Devices/IPL.h"
#include "Core/HW/SystemTimers.h"
#include "Core/System.h"
#include "InputCommon/GCPadStatus.h"

namespace Movie
{
namespace
{
using ExpansionInterface::CEXIIPL;

constexpr int MESSAGE_MS = 2000;

constexpr std::pair<PadButton, std::string_view> BUTTON_NAMES[] = {
    {PAD_BUTTON_A, "A"},         {PAD_BUTTON_B, "B"},       {PAD_BUTTON_X, "X"},
    {PAD_BUTTON_Y, "Y"},         {PAD_BUTTON_Z, "Z"},       {PAD_BUTTON_START, "START"},
    {PAD_BUTTON_UP, "UP"},       {PAD_BUTTON_DOWN, "DOWN"}, {PAD_BUTTON_LEFT, "LEFT"},
    {PAD_BUTTON_RIGHT, "RIGHT"}, {PAD_BUTTON_L, "L"},       {PAD_BUTTON_R, "R"},
};

// A line's part after the port, such as " A START L:0 R:255 ANA:128,128 C:128,128". Names come in
// the order of the table, and a disconnected pad shows nothing else.
std::string Describe(const ControllerRecord& pad)
{
  if (pad.buttons & ControllerRecord::DISCONNECTED)
    return " DISCONNECTED";

  std::string text;
  for (const auto& [button, name] : BUTTON_NAMES)
  {
    if (pad.buttons & button)
      text += fmt::format(" {}", name);
  }
  return text + fmt::format(" L:{} R:{} ANA:{},{} C:{},{}", pad.trigger_left, pad.trigger_right,
                            pad.stick_x, pad.stick_y, pad.substick_x, pad.substick_y);
}

constexpr std::pair<u16, const char*> WIIMOTE_BUTTON_NAMES[] = {
    {WiimoteEmu::BUTTON_LEFT, "<"},    {WiimoteEmu::BUTTON_RIGHT, ">"},
    {WiimoteEmu::BUTTON_DOWN, "v"},    {WiimoteEmu::BUTTON_UP, "^"},
    {WiimoteEmu::BUTTON_A, "A"},       {WiimoteEmu::BUTTON_B, "B"},
    {WiimoteEmu::BUTTON_PLUS, "+"},    {WiimoteEmu::BUTTON_MINUS, "-"},
    {WiimoteEmu::BUTTON_ONE, "1"},     {WiimoteEmu::BUTTON_TWO, "2"},
    {WiimoteEmu::BUTTON_HOME, "HOME"},
};

std::string DescribeWiimoteButtons(u16 buttons)
{
  std::string text;
  for (const auto& [button, name] : WIIMOTE_BUTTON_NAMES)
  {
    if (buttons & button)
      text += fmt::format(" {}", name);
  }
  return text;
}

bool HasMemoryCard(ExpansionInterface::SlotId slot)
{
  using enum ExpansionInterface::EXIDeviceKind;
  const auto kind = GetInfoForEXIDevice(slot).Get();
  return kind == MemoryCard || kind == GCIFolder;
}

// The clock's value when the console was started, in seconds. A running system gets it by going
// back from the present: a clock at 1000 after 2.5 seconds' worth of ticks gives 998, as the
// division drops the fraction. Before the start it is the value that the clock is set to begin
// with.
u64 PowerOnTime(Core::System& system)
{
  if (Core::IsRunning(system))
  {
    return CEXIIPL::GetEmulatedTime(system, CEXIIPL::UNIX_EPOCH) -
           system.GetCoreTiming().GetTicks() / system.GetSystemTimers().GetTicksPerSecond();
  }
  return Config::Core::EnableCustomRTC.Get() ? Config::Core::CustomRTCValue.Get()
                                             : u64(Common::Timer::LocalTimeSeconds());
}
}  // namespace

// The connection state has no field of its own in a record and takes a bit among the buttons.
ControllerRecord ControllerRecord::From(const GCPadStatus& status)
{
  return {.buttons = u16(status.buttons | (status.isConnected ? 0 : DISCONNECTED)),
          .trigger_left = status.triggerLeft,
          .trigger_right = status.triggerRight,
          .stick_x = status.stickX,
          .stick_y = status.stickY,
          .substick_x = status.substickX,
          .substick_y = status.substickY};
}

// The two marker bits are taken out again, as the game must not see them as buttons. The analog
// values of A and B are not recorded; they come back as fully pressed or zero, following the
// button.
GCPadStatus ControllerRecord::ToStatus() const
{
  return {.buttons = u16(buttons & ~(DISCONNECTED | DISC_CHANGE)),
          .stickX = stick_x,
          .stickY = stick_y,
          .substickX = substick_x,
          .substickY = substick_y,
          .triggerLeft = trigger_left,
          .triggerRight = trigger_right,
          .analogA = u8(buttons & PAD_BUTTON_A ? 0xFF : 0),
          .analogB = u8(buttons & PAD_BUTTON_B ? 0xFF : 0),
          .isConnected = !(buttons & DISCONNECTED)};
}

MovieManager::MovieManager(Core::System& system) : m_system(system) {}

void MovieManager::Init()
{
  ResetCounters();
  // The game's own settings have come into force since the recording was asked for.
  if (IsRecordingInput())
    m_recording.settings = CaptureSettings();

  // Clears what the last game left on the display.
  std::lock_guard lock(m_display_mutex);
  m_displayed_pads = {};
  m_displayed_wiimotes = {};
}

void MovieManager::Shutdown()
{
  m_mode = PlayMode::None;
}

void MovieManager::ResetCounters()
{
  m_frame = m_polls = m_lag_frames = 0;
  m_position = m_wiimote_position = m_ticks_at_last_input = 0;
  m_polled = m_disc_change_pending = false;
  UpdateTotals();
}

// While recording, the recording's own totals follow the counters. In playback they stay as
// loaded, so the counters can be shown against them. The members set last are copies, which spares
// `GetRerecords` from reading `m_recording`.
void MovieManager::UpdateTotals()
{
  if (IsRecordingInput())
  {
    m_recording.frames = m_frame;
    m_recording.polls = m_polls;
  }
  m_total_frames = m_recording.frames;
  m_total_polls = m_recording.polls;
  m_rerecords = m_recording.rerecords;
}

// `m_recording` must be in place before the mode turns to playing, because the config layer is
// built from its settings. A recording without settings gets no layer.
void MovieManager::SetMode(PlayMode mode)
{
  const PlayMode previous = m_mode.exchange(mode);
  if (mode == PlayMode::Playing && m_recording.settings)
    AddConfigLayer(std::make_unique<MovieConfigLoader>(*m_recording.settings));
  else if (previous == PlayMode::Playing && mode == PlayMode::None)
    RemoveConfigLayer(ConfigLayerId::Movie);
  Core::UpdateWantDeterminism(m_system);
}

bool MovieManager::BeginRecordingInput(const ControllerKinds& controllers,
                                       const WiimoteFlags& wiimotes)
{
  const Core::CPUThreadGuard guard(m_system);
  // A movie that is under way is never replaced; the caller has to end it first.
  if (IsMovieActive())
    return false;

  m_recording = {};
  m_recording.author = Config::Movie::Author.Get();
  m_recording.controllers = controllers;
  m_recording.wiimotes = wiimotes;
  for (int port = 0; port < NUM_PORTS; ++port)
    m_recording.bongos[port] =
        GetInfoForSIDevice(port).Get() == SerialInterface::SIDeviceType::Bongos;
  m_recording.memory_cards = {HasMemoryCard(ExpansionInterface::SlotId::A),
                              HasMemoryCard(ExpansionInterface::SlotId::B)};
  // The time of power-on and not of this call, so it also fits a recording begun while the game
  // runs.
  m_recording.start_time = PowerOnTime(m_system);
  m_recording.settings = CaptureSettings();
  // Only the low-level DSP emulation runs the ROMs, so otherwise the hashes keep their defaults.
  if (m_system.GetDSP().GetDSPEmulator()->IsLLE())
  {
    const DSP::LLE::RomDigests digests = DSP::LLE::DigestRomFiles();
    m_recording.dsp_irom_hash = digests.irom;
    m_recording.dsp_coef_hash = digests.coef;
  }

  SetMode(PlayMode::Recording);
  // After the mode is set, since `UpdateTotals` writes the zeroed counters into the recording only
  // while recording.
  ResetCounters();
  Core::DisplayMessage("Starting movie recording", MESSAGE_MS);
  return true;
}

bool MovieManager::BeginPlayingInput(Recording recording)
{
  const Core::CPUThreadGuard guard(m_system);
  if (IsMovieActive())
    return false;

  m_recording = std::move(recording);
  SetMode(PlayMode::Playing);
  ResetCounters();
  return true;
}

// Ends a recording or a playback alike. The recorded input stays in `m_recording` until the next
// movie begins.
void MovieManager::EndMovie()
{
  const Core::CPUThreadGuard guard(m_system);
  SetMode(PlayMode::None);
}

// The end reached from within playback, by the last pad record or by one that does not fit. Unlike
// `EndMovie` it takes no guard, tells the user and can pause the game.
void MovieManager::EndPlayback()
{
  SetMode(PlayMode::None);
  Core::DisplayMessage("Movie End.", MESSAGE_MS);
  if (Config::Movie::PauseMovie.Get())
    m_system.GetCPU().Break();
}

void MovieManager::SetReadOnly(bool read_only)
{
  // The exchange returns the former value, so the message appears only on a real change. The
  // setting takes effect when a state is loaded.
  if (m_read_only.exchange(read_only) != read_only)
    Core::DisplayMessage(read_only ? "Read-only mode." : "Read+Write mode.", 1000);
}

void MovieManager::CountFrame()
{
  ++m_frame;
  // A frame during which `m_polled` was not set counts as lag. The exchange also clears the flag
  // for the next frame.
  if (!std::exchange(m_polled, false))
    ++m_lag_frames;
  UpdateTotals();
  if (Config::Movie::ShowRTC.Get())
    m_clock_seconds = CEXIIPL::GetEmulatedTime(m_system, CEXIIPL::UNIX_EPOCH);
}

void MovieManager::CountInputPoll()
{
  ++m_polls;
  if (IsRecordingInput())
  {
    m_ticks_at_last_input = m_system.GetCoreTiming().GetTicks();
    UpdateTotals();
  }
}

void MovieManager::SetPadState(const GCPadStatus& status, int port)
{
  std::lock_guard lock(m_display_mutex);
  m_displayed_pads[port] = ControllerRecord::From(status);
}

void MovieManager::RecordPadInput(const GCPadStatus& status, int port)
{
  // Comes before the checks, so the input display works without a movie and for pads that the
  // movie leaves out.
  SetPadState(status, port);
  if (!IsRecordingInput() || !IsUsingPad(port))
    return;

  ControllerRecord& record = m_recording.input.emplace_back(ControllerRecord::From(status));
  // A disc change has no record of its own; it marks the first pad record after it, and playback
  // changes the disc at that same poll.
  if (std::exchange(m_disc_change_pending, false))
    record.buttons |= ControllerRecord::DISC_CHANGE;
  // While recording, the position is always the end of the list, so a savestate knows how much
  // input came before it.
  m_position = m_recording.input.size();
}

// Overwrites `status` with the next record. Without playback, or for a pad that is not in the
// movie, the caller's status is left alone.
void MovieManager::PlayController(GCPadStatus& status, int port)
{
  if (!IsPlayingInput() || !IsUsingPad(port))
    return;

  if (m_position < m_recording.input.size())
  {
    const ControllerRecord record = m_recording.input[m_position++];
    status = record.ToStatus();
    SetPadState(status, port);
    if (record.buttons & ControllerRecord::DISC_CHANGE)
      PlayDiscChange();
  }
  // Checked after the record is used, so of three records the third is still delivered and
  // playback ends in the same call. A movie with no pad records ends at the first poll.
  if (m_position >= m_recording.input.size())
    EndPlayback();
}

void MovieManager::NoteWiimoteInput(int slot, const WiimoteEmu::DesiredState& state)
{
  // The slot is used as an index just below, even when no movie is active.
  if (slot < 0 || slot >= NUM_PORTS)
    return;
  {
    // The lock covers only the display's copy; the recording is not guarded by this mutex.
    std::lock_guard lock(m_display_mutex);
    m_displayed_wiimotes[std::size_t(slot)] = state.buttons;
  }
  if (!IsRecordingInput() || !IsUsingWiimote(slot))
    return;
  m_recording.wiimote_input.push_back({u8(slot), WiimoteEmu::PackDesiredState(state)});
  m_wiimote_position = m_recording.wiimote_input.size();
}

void MovieManager::PlayWiimote(int slot, WiimoteEmu::DesiredState* state)
{
  if (!IsPlayingInput() || !IsUsingWiimote(slot) ||
      m_wiimote_position >= m_recording.wiimote_input.size())
  {
    return;
  }
  const WiimoteRecord& record = m_recording.wiimote_input[m_wiimote_position++];
  // All remotes share one list, so they must be polled in the recorded order. A record for another
  // slot, or one that cannot be unpacked, means that the game has left the movie's course.
  if (record.slot != slot || !WiimoteEmu::UnpackDesiredState(record.state, state))
  {
    LOG_ERROR(CORE, "The movie's update of Wii Remote {} does not fit here", slot + 1);
    EndPlayback();
  }
}

void MovieManager::RecordDiscChange(const std::string& path)
{
  if (!IsRecordingInput())
    return;
  // Only the file name is kept, without its folder, so the movie does not depend on where the disc
  // images lie.
  m_recording.disc_change = PathToFileName(WithForwardSlashes(path));
  m_disc_change_pending = true;
}

void MovieManager::PlayDiscChange()
{
  // If the disc cannot be changed automatically, the game is paused and the user is asked for it
  // by name.
  if (m_system.GetDVDInterface().AutoChangeDisc(Core::CPUThreadGuard(m_system)))
    return;
  m_system.GetCPU().Break();
  ALERT_WARNING("Change the disc to {0}", m_recording.disc_change);
}

// Runs for both saving and loading, so the order of the fields is the layout of the state.
// `m_state_has_movie` is set from the current mode for saving; a load overwrites it with what the
// state says.
void MovieManager::DoState(PointerWrap& p)
{
  m_state_has_movie = IsMovieActive();
  p.Do(m_state_has_movie, m_position, m_frame, m_polls, m_lag_frames, m_ticks_at_last_input);
  p.Do(m_polled, m_disc_change_pending, m_wiimote_position);
}

// Uses the values that `DoState` has just loaded. Take a movie of 500 pad records and a state at
// 200: in read-only mode playback goes on with record 200; otherwise records 200 to 499 are cut
// off, recording continues from there and the rerecord count goes up by one.
void MovieManager::OnStateLoaded()
{
  if (!IsMovieActive())
    return;

  // Positions past the end of the lists cannot belong to this movie, and the resizing below would
  // fill the gap with empty records.
  if (!m_state_has_movie || m_position > m_recording.input.size() ||
      m_wiimote_position > m_recording.wiimote_input.size())
  {
    SetMode(PlayMode::None);
    Core::DisplayMessage("The state is not part of the movie, which ends here.", MESSAGE_MS);
    return;
  }

  // Set before the check below, which asks for the new mode.
  SetMode(IsReadOnly() ? PlayMode::Playing : PlayMode::Recording);
  if (IsRecordingInput())
  {
    m_recording.input.resize(m_position);
    m_recording.wiimote_input.resize(m_wiimote_position);
    ++m_recording.rerecords;
  }
  UpdateTotals();
}

// One line for each port with known input: "P1:" and so on for pads, "R1:" for Wii Remotes. Ports
// without input since `Init` are left out.
std::string MovieManager::GetInputDisplay() const
{
  std::lock_guard lock(m_display_mutex);
  std::string text;
  for (int port = 0; port < NUM_PORTS; ++port)
  {
    if (m_displayed_pads[port])
      text += fmt::format("P{}:{}\n", port + 1, Describe(*m_displayed_pads[port]));
  }
  for (int slot = 0; slot < NUM_PORTS; ++slot)
  {
    if (m_displayed_wiimotes[slot])
      text +=
          fmt::format("R{}:{}\n", slot + 1, DescribeWiimoteButtons(*m_displayed_wiimotes[slot]));
  }
  return text;
}

// The console's clock shows local time already.
std::string MovieManager::GetRTCDisplay() const
{
  // The seconds were stored by `CountFrame`, which refreshes them only while the clock display is
  // turned on. Converting them as UTC avoids adding the host's time zone on top.
  return fmt::format("Date/Time: {:%c}", fmt::gmtime(std::time_t{m_clock_seconds}));
}

std::string MovieManager::GetRerecords() const
{
  return IsMovieActive() ? fmt::format("Rerecords: {}", m_rerecords.load()) : "Rerecords: N/A";
}
}  // namespace Movie
