/*
 * Records controller input into a movie and plays it back, checking the settings, clock, save
 * states and lag counts that go with it. The fixture starts recording before the test body runs; a
 * test then feeds polls by hand, ends the movie or loads a state, and compares what playback
 * returns. Wii Remote tests end the fixture's movie at the point where they need another one or
 * none.
 */
#include "Core/Movie.h"

#include <gtest/gtest.h>

#include "Common/FileUtil.h"
#include "Common/UserPaths.h"
#include "Core/Config/BootSettings.h"
#include "Core/HW/EXI/Devices/IPL.h"
#include "Core/HW/WiimoteEmu/Wiimote.h"
#include "Core/State.h"
#include "InputCommon/GCPadStatus.h"
#include "Support/Machine.h"
#include "Support/ScratchFolder.h"

namespace
{
class Movies : public testing::Test
{
protected:
  static GCPadStatus Pad(u8 stick_x) { return {.buttons = PAD_BUTTON_Z, .stickX = stick_x}; }

  void Record(std::initializer_list<u8> sticks)
  {
    for (const u8 stick_x : sticks)
    {
      movie.RecordPadInput(Pad(stick_x), 0);
      movie.CountInputPoll();
    }
  }

  // Polls port 0 until the movie ends by itself and gives the stick positions in order. The other
  // fields of each status must equal those that Pad sets.
  std::vector<u8> PlayToEnd()
  {
    std::vector<u8> sticks;
    while (movie.IsPlayingInput())
    {
      GCPadStatus status;
      movie.PlayController(status, 0);
      EXPECT_EQ(status, Pad(status.stickX));
      sticks.push_back(status.stickX);
    }
    return sticks;
  }

  // With empty ports, nothing but the tests polls.
  Support::Machine machine{{.settings = {"Main.Core.SlotA=255", "Main.Core.SIDevice0=0"}}};
  Core::System& system = machine.GetSystem();
  Movie::MovieManager& movie = system.GetMovie();
  // Declared last because it needs the movie manager; its initialiser starts the recording with a
  // single pad on port 0.
  const bool recording = movie.BeginRecordingInput({Movie::ControllerKind::Pad}, {});
};

TEST_F(Movies, PlaybackRepeatsTheInputUnderTheRecordedSettingsAndClock)
{
  ASSERT_TRUE(recording);
  EXPECT_TRUE(Core::WantsDeterminism());
  Record({1, 2, 3});
  // Port 1 is not part of the movie, so this input is not counted.
  movie.RecordPadInput(Pad(99), 1);
  EXPECT_EQ(movie.GetTotalInputCount(), 3u);
  EXPECT_TRUE(movie.GetInputDisplay().starts_with("P1: Z L:0 R:0 ANA:3,128 C:128,128\nP2:"));
  movie.EndMovie();

  Movie::Recording taken = movie.GetRecording();
  // A start time chosen here shows that the emulated clock follows the movie and not the host.
  taken.start_time = 1'000'000'000;
  // The base setting now differs from the recorded one. Playback must hide it and bring it back
  // when the movie ends.
  SetBaseSetting(Config::Core::FastDiscSpeed, true);
  ASSERT_TRUE(movie.BeginPlayingInput(taken));
  EXPECT_FALSE(Config::Core::FastDiscSpeed.Get());
  EXPECT_EQ(ExpansionInterface::CEXIIPL::GetEmulatedTime(system, 0), 1'000'000'000u);

  EXPECT_EQ(PlayToEnd(), (std::vector<u8>{1, 2, 3}));
  EXPECT_FALSE(Core::WantsDeterminism());
  EXPECT_TRUE(Config::Core::FastDiscSpeed.Get());
  // Settings outlive the test, so the change is undone by hand.
  SetBaseSetting(Config::Core::FastDiscSpeed, false);
}

TEST_F(Movies, AStateRewindsTheMovie)
{
  Record({1, 2});
  const std::vector<u8> state = State::SaveToBuffer(system);
  Record({3, 4});

  // When writable, loading the state cuts the movie back to 1, 2 and goes on recording, so 5
  // replaces 3 and 4 and counts as one rerecord.
  movie.SetReadOnly(false);
  ASSERT_TRUE(State::LoadFromBuffer(system, state));
  Record({5});
  EXPECT_EQ(movie.GetRerecords(), "Rerecords: 1");

  // When read-only, the same state resumes playback after the first two inputs, which leaves just
  // the 5.
  movie.SetReadOnly(true);
  ASSERT_TRUE(State::LoadFromBuffer(system, state));
  EXPECT_EQ(PlayToEnd(), std::vector<u8>{5});
  EXPECT_EQ(movie.GetRerecords(), "Rerecords: N/A");
}

TEST_F(Movies, AFieldWithoutAPollIsALagFrame)
{
  machine.RunFields(1);
  const u64 frames = movie.GetCurrentFrame();
  const u64 lag_frames = movie.GetCurrentLagCount();
  // The mark covers the first of the three fields; the other two pass without a poll and count as
  // lag.
  movie.MarkInputPolled();
  machine.RunFields(3);
  EXPECT_EQ(movie.GetCurrentFrame(), frames + 3);
  EXPECT_EQ(movie.GetTotalFrames(), frames + 3);
  EXPECT_EQ(movie.GetCurrentLagCount(), lag_frames + 2);
}
}  // namespace

TEST_F(Movies, WiiRemoteUpdatesArePlayedBack)
{
  // The fixture's movie has no Wii Remote, so it makes way for one that uses only the first slot.
  movie.EndMovie();
  ASSERT_TRUE(movie.BeginRecordingInput({}, {true, false, false, false}));
  WiimoteEmu::DesiredState pressed;
  pressed.buttons = WiimoteEmu::BUTTON_A | WiimoteEmu::BUTTON_HOME;
  pressed.acceleration = {100, 200, 300};
  pressed.extension = {.payload = {1, 2, 3, 4, 5, 6}, .tag = 2};
  movie.NoteWiimoteInput(0, pressed);
  // A slot that the movie does not use is only shown.
  movie.NoteWiimoteInput(1, WiimoteEmu::DesiredState{});
  EXPECT_NE(movie.GetInputDisplay().find("R1: A HOME"), std::string::npos);
  movie.EndMovie();
  ASSERT_EQ(movie.GetRecording().wiimote_input.size(), 1u);

  ASSERT_TRUE(movie.BeginPlayingInput(movie.GetRecording()));
  WiimoteEmu::DesiredState played;
  movie.PlayWiimote(0, &played);
  EXPECT_EQ(played.buttons, pressed.buttons);
  EXPECT_EQ(played.acceleration, pressed.acceleration);
  EXPECT_EQ(played.extension.payload, pressed.extension.payload);
  EXPECT_EQ(played.extension.tag, 2);
  movie.EndMovie();
}

TEST_F(Movies, ARemoteMemorySetUpForTheMovieIsNeverSaved)
{
  Support::ScratchFolder root;
  File::SetUserPath(UserPathIndex::SessionWiiRootDir, root.Path());
  ASSERT_TRUE(Core::WantsDeterminism());
  {
    WiimoteEmu::Wiimote remote(0);
    const u8 write[] = {0x16, 0x00, 0x00, 0x01, 0x00, 0x01, 0x99, 0, 0, 0, 0,
                        0,    0,    0,    0,    0,    0,    0,    0, 0, 0, 0};
    remote.SendOutputReport(write, sizeof(write));
    // The first reset happens during the movie and the second after it. The block then destroys
    // the remote, so a late save would also show up as a file.
    remote.Reset();
    movie.EndMovie();
    ASSERT_FALSE(Core::WantsDeterminism());
    remote.Reset();
  }
  EXPECT_FALSE(File::Exists(root.Path("Wiimote1.bin")));
}
