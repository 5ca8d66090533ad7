// Input movies: what the controllers reported at every poll, recorded so that a run can be
// repeated exactly. Also keeps the frame, poll and lag counters and the input display.

#pragma once

#include <array>
#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Common/CommonTypes.h"
#include "Common/Config/SettingLocation.h"
#include "Core/HW/WiimoteEmu/DesiredState.h"

class PointerWrap;
struct GCPadStatus;

namespace Core
{
class System;
}

namespace Movie
{
constexpr int NUM_PORTS = 4;

enum class PlayMode : u8
{
  None,
  Recording,
  Playing,
};

enum class ControllerKind : u8
{
  None,
  Pad,
  GBA,
};

using ControllerKinds = std::array<ControllerKind, NUM_PORTS>;
using WiimoteFlags = std::array<bool, NUM_PORTS>;

// One poll of one controller.
struct ControllerRecord
{
  static ControllerRecord From(const GCPadStatus& status);
  GCPadStatus ToStatus() const;

  // The pad's buttons, with two bits that a pad never sets standing for the flags below.
  u16 buttons = 0;
  u8 trigger_left = 0;
  u8 trigger_right = 0;
  u8 stick_x = 0;
  u8 stick_y = 0;
  u8 substick_x = 0;
  u8 substick_y = 0;

  static constexpr u16 DISCONNECTED = 0x4000;
  static constexpr u16 DISC_CHANGE = 0x8000;
};
static_assert(sizeof(ControllerRecord) == 8);

// One update of one Wii Remote, packed as netplay sends it.
struct WiimoteRecord
{
  u8 slot = 0;
  WiimoteEmu::SerializedDesiredState state{};
};

// The settings on which a run's outcome depends, as texts.
using RecordedSettings = std::vector<std::pair<SettingLocation, std::string>>;

struct Recording
{
  std::string author;
  ControllerKinds controllers{};
  WiimoteFlags wiimotes{};
  std::array<bool, NUM_PORTS> bongos{};
  std::array<bool, 2> memory_cards{};
  bool from_clear_save = false;
  // What the console's clock showed at power-on, in seconds since 1970.
  u64 start_time = 0;
  std::optional<RecordedSettings> settings;
  // The Adler-32 digests of the DSP's ROM files; 0 with the high-level DSP.
  u32 dsp_irom_hash = 0;
  u32 dsp_coef_hash = 0;
  // The file name of the disc that the movie changes to.
  std::string disc_change;

  u64 frames = 0;
  u64 polls = 0;
  u32 rerecords = 0;
  std::vector<ControllerRecord> input;
  std::vector<WiimoteRecord> wiimote_input;
};

class MovieManager
{
public:
  explicit MovieManager(Core::System& system);

  void Init();
  void Shutdown();
  // A state holds the position in the movie. Loading one goes on playing from there in read-only
  // mode, and otherwise cuts the movie there and goes on recording.
  void DoState(PointerWrap& p);
  void OnStateLoaded();

  // Both fail while another movie is active. Begin before the boot for a movie from power-on.
  bool BeginRecordingInput(const ControllerKinds& controllers, const WiimoteFlags& wiimotes);
  bool BeginPlayingInput(Recording recording);
  void EndMovie();
  // The active movie, or the last one.
  const Recording& GetRecording() const { return m_recording; }

  bool IsMovieActive() const { return m_mode != PlayMode::None; }
  bool IsRecordingInput() const { return m_mode == PlayMode::Recording; }
  bool IsPlayingInput() const { return m_mode == PlayMode::Playing; }
  bool IsReadOnly() const { return m_read_only; }
  void SetReadOnly(bool read_only);

  bool IsConfigSaved() const { return m_recording.settings.has_value(); }
  bool IsStartingFromClearSave() const { return m_recording.from_clear_save; }
  bool IsUsingPad(int port) const { return m_recording.controllers[port] != ControllerKind::None; }
  bool IsUsingGBA(int port) const { return m_recording.controllers[port] == ControllerKind::GBA; }
  bool IsUsingBongo(int port) const { return m_recording.bongos[port]; }
  // `slot` is an ExpansionInterface::SlotId or its number.
  bool IsUsingMemcard(auto slot) const
  {
    const auto index = static_cast<size_t>(slot);
    return index < m_recording.memory_cards.size() && m_recording.memory_cards[index];
  }
  u64 GetRecordingStartTime() const { return m_recording.start_time; }

  // Called at each field boundary; a frame in which no controller was polled is a lag frame.
  void CountFrame();
  void MarkInputPolled() { m_polled = true; }
  void CountInputPoll();

  // Only updates the input display.
  void SetPadState(const GCPadStatus& status, int port);
  void RecordPadInput(const GCPadStatus& status, int port);
  // Replaces `status` with the movie's next record, and ends the playback after the last one.
  void PlayController(GCPadStatus& status, int port);
  // For the Wii Remote of a Bluetooth slot, 0 to 3, at each update of its input.
  void NoteWiimoteInput(int slot, const WiimoteEmu::DesiredState& state);
  // Replaces `state` with the movie's next update of that remote.
  void PlayWiimote(int slot, WiimoteEmu::DesiredState* state);
  bool IsUsingWiimote(int slot) const
  {
    return slot >= 0 && slot < NUM_PORTS && m_recording.wiimotes[std::size_t(slot)];
  }

  void RecordDiscChange(const std::string& path);

  u64 GetCurrentFrame() const { return m_frame; }
  u64 GetTotalFrames() const { return m_total_frames; }
  u64 GetCurrentInputCount() const { return m_polls; }
  u64 GetTotalInputCount() const { return m_total_polls; }
  u64 GetCurrentLagCount() const { return m_lag_frames; }
  u64 GetTicksAtLastInput() const { return m_ticks_at_last_input; }

  std::string GetInputDisplay() const;
  std::string GetRTCDisplay() const;
  std::string GetRerecords() const;

private:
  void SetMode(PlayMode mode);
  void ResetCounters();
  void UpdateTotals();
  void EndPlayback();
  void PlayDiscChange();

  Core::System& m_system;
  Recording m_recording;
  u64 m_position = 0;
  u64 m_wiimote_position = 0;
  bool m_polled = false;
  bool m_disc_change_pending = false;
  // Whether a movie was active in the state that was last transferred.
  bool m_state_has_movie = false;
  u64 m_ticks_at_last_input = 0;

  // The on-screen display reads these on the video thread.
  std::atomic<PlayMode> m_mode = PlayMode::None;
  std::atomic<bool> m_read_only = true;
  std::atomic<u64> m_frame = 0;
  std::atomic<u64> m_total_frames = 0;
  std::atomic<u64> m_polls = 0;
  std::atomic<u64> m_total_polls = 0;
  std::atomic<u64> m_lag_frames = 0;
  std::atomic<u32> m_rerecords = 0;
  std::atomic<u32> m_clock_seconds = 0;

  mutable std::mutex m_display_mutex;
  std::array<std::optional<ControllerRecord>, NUM_PORTS> m_displayed_pads;
  std::array<std::optional<u16>, NUM_PORTS> m_displayed_wiimotes;
};
}  // namespace Movie
