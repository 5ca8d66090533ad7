/*
 * Checks the video timing: how long a half-line, a field and a frame last, when the beam reaches
 * an interrupt, and which picture each field shows. A test sets registers on a known preset, moves
 * the beam with Advance by an exact number of half-lines, and reads the beam, interrupt or picture
 * registers back. Lengths in ticks are asked of the video interface directly, since they depend on
 * the clock register, the console mode and the overclock as well as on the timing registers.
 */
#include "Core/HW/VideoInterface.h"

#include <functional>

#include "Core/Config/GraphicsSettings.h"
#include "Core/Config/TimingSettings.h"
#include "Core/HW/SystemTimers.h"
#include "Core/Movie.h"
#include "RegisterFixture.h"
#include "Support/Snapshot.h"

using namespace VideoInterface;

namespace
{
constexpr u32 VERTICAL_TIMING = 0x0C00'2000;
constexpr u32 DISPLAY_CONFIG = 0x0C00'2002;
constexpr u32 HORIZONTAL_TIMING = 0x0C00'2004;
constexpr u32 ODD_BLANKING = 0x0C00'200C;
constexpr u32 EVEN_BLANKING = 0x0C00'2010;
constexpr u32 TOP_XFB = 0x0C00'201C;
constexpr u32 BOTTOM_XFB = 0x0C00'2024;
constexpr u32 BEAM_LINE = 0x0C00'202C;
constexpr u32 BEAM_SAMPLE = 0x0C00'202E;
constexpr u32 INTERRUPT_2 = 0x0C00'2038;
constexpr u16 INTERRUPT_STATUS = 0x8000;
constexpr u32 PICTURE = 0x0C00'2048;
constexpr u32 CLOCK = 0x0C00'206C;

class Video : public RegisterFixture
{
protected:
  Video()
  {
    // Gives every test the same start: half-lines of 429 samples at 36 CPU ticks each, which is
    // 15,444 ticks, and 525 half-lines in a field.
    video.ApplyPreset(true);
    Write16(CLOCK, 0);
  }

  // The CPU clock follows the console mode.
  void SetConsoleMode(bool wii)
  {
    machine.OnCPUThread([&] {
      system.SetIsWii(wii);
      system.GetSystemTimers().UpdateTicksPerSecond();
    });
  }

  void Advance(u32 half_lines)
  {
    // Steps the beam directly instead of running the guest for a time, so a test can stop at one
    // half-line and write a register before the next.
    machine.OnCPUThread([&] {
      while (half_lines--)
        video.AdvanceHalfLine(machine.GetTicks());
    });
  }

  // The base class has already built the machine when this is bound, and the constructor's body
  // may use it.
  VideoInterfaceManager& video = system.GetVideoInterface();
};

TEST_F(Video, RatesFollowTheClockAndTheOverclock)
{
  // 972,000,000 / 16,216,200 is about 59.94 fields a second. The denominator is 15,444 ticks times
  // the 1050 half-lines of a frame.
  EXPECT_EQ(video.GetTargetRefreshRateNumerator(), 972'000'000u);
  EXPECT_EQ(video.GetTargetRefreshRateDenominator(), 16'216'200u);
  EXPECT_EQ(video.TicksPerEvenField(), 15'444u * 525);

  SetVolatileSetting(Config::Core::VIOverclockEnable, true);
  // A factor of 2 halves the ticks, while zero and negative factors count as no overclock.
  for (const auto& [factor, ticks] : {std::pair{2.0f, 7'722u}, {0.0f, 15'444u}, {-1.0f, 15'444u}})
  {
    SetVolatileSetting(Config::Core::VIOverclock, factor);
    EXPECT_EQ(video.TicksPerHalfLine(), ticks) << factor;
    EXPECT_EQ(video.GetTargetRefreshRateDenominator(), ticks * 1050) << factor;
  }
  // The last factor, -1, is still set, so the halving here comes from the clock register alone.
  Write16(CLOCK, 1);
  EXPECT_EQ(video.TicksPerHalfLine(), 7'722u);
}

TEST_F(Video, TimeGoesOnWhenEveryTimingIsZero)
{
  // Puts the beam deep into the frame before the timings vanish, so it stands beyond the end of
  // any frame they could describe. Time must still pass, the beam must return to the start, and
  // nothing may divide by zero.
  Advance(700);
  for (const u32 address : {VERTICAL_TIMING, HORIZONTAL_TIMING, ODD_BLANKING, EVEN_BLANKING})
    Write32(address, 0);
  machine.RunTicks(20'000);
  EXPECT_EQ(Read16(BEAM_LINE), 1);
  EXPECT_EQ(Read16(BEAM_SAMPLE), 1);
  EXPECT_NE(video.GetTargetRefreshRateDenominator(), 0u);
  EXPECT_FLOAT_EQ(video.ComputeAspectRatio(), 4.0f / 3);
}

TEST_F(Video, ADisabledInterruptSetsOnlyItsStatus)
{
  // Bit 1 is a reset that does not stay set, so only the enable bit reads back.
  Write16(DISPLAY_CONFIG, 3);
  EXPECT_EQ(Read16(DISPLAY_CONFIG), 1);
  Write32(INTERRUPT_2, 10 << 16 | 430);

  Advance(18);
  EXPECT_EQ(Read16(INTERRUPT_2), 10) << "the position is in the second half of the line";
  Advance(1);
  EXPECT_EQ(Read16(INTERRUPT_2), 0x8000 | 10);
  EXPECT_FALSE(IsRaised(ProcessorInterface::INT_CAUSE_VI));

  // Keeps the status and adds the enable bit 0x1000, which raises the interrupt at once for a line
  // already passed. The reset that follows takes it back.
  Write16(INTERRUPT_2, 0x9000 | 10);
  EXPECT_TRUE(IsRaised(ProcessorInterface::INT_CAUSE_VI));
  Write16(DISPLAY_CONFIG, 3);
  EXPECT_FALSE(IsRaised(ProcessorInterface::INT_CAUSE_VI));
}

// Each write lands between two half-lines, and the half-lines that follow go by what it wrote.
TEST_F(Video, AWriteBetweenHalfLinesRulesTheHalfLinesThatFollow)
{
  struct FrameCase
  {
    const char* what;
    std::function<void()> write;
    u32 odd_field;
    u32 frame;
  };
  // Under the preset a field has 18 half-lines besides its two blankings. The even blanking case
  // makes that field 18 + 300 + 4 = 322 long, and the frame 525 + 322 = 847. The simulated field
  // must undo the vertical timing written just before it.
  const FrameCase frame_cases[] = {
      {"vertical timing", [&] { Write16(VERTICAL_TIMING, 2 << 4 | 4); }, 523, 1046},
      {"odd pre-blanking", [&] { Write16(ODD_BLANKING + 2, 400); }, 423, 948},
      {"odd post-blanking", [&] { Write16(ODD_BLANKING, 9); }, 529, 1054},
      {"even blanking", [&] { Write32(EVEN_BLANKING, 4 << 16 | 300); }, 525, 847},
      {"simulated field",
       [&] {
         Write16(VERTICAL_TIMING, 2 << 4 | 4);
         video.SimulateFieldSetup(0x10'0000, 640, 1280, 480);
       },
       525, 1050},
  };
  Movie::MovieManager& movie = system.GetMovie();
  for (const auto& [what, write, odd_field, frame] : frame_cases)
  {
    video.ApplyPreset(true);
    Advance(10);
    write();
    const u64 fields = movie.GetCurrentFrame();
    // Completes the odd field together with the 10 half-lines before the write. The movie's frame
    // count moves on with the next half-line, the first of the even field.
    Advance(odd_field - 10);
    EXPECT_EQ(movie.GetCurrentFrame(), fields) << what;
    Advance(1);
    EXPECT_EQ(movie.GetCurrentFrame(), fields + 1) << what << ": the even field begins";
    Advance(frame - odd_field - 2);
    EXPECT_EQ(Read16(BEAM_LINE), (frame - 1) / 2 + 1) << what;
    Advance(1);
    EXPECT_EQ(Read16(BEAM_LINE), 1) << what << ": the frame ends";
  }

  // Interrupt 2 at line 10, sample 300: in the first half of the line, reached at half-line 18.
  struct InterruptCase
  {
    const char* what;
    std::function<void()> write;
    u32 half_line;
  };
  const InterruptCase interrupt_cases[] = {
      {"half-line width", [&] { Write16(HORIZONTAL_TIMING + 2, 200); }, 19},
      {"interrupt position", [&] { Write16(INTERRUPT_2 + 2, 430); }, 19},
      {"interrupt line", [&] { Write16(INTERRUPT_2, 12); }, 22},
      {"both halves of the interrupt", [&] { Write32(INTERRUPT_2, 12 << 16 | 430); }, 23},
      {"state",
       [&] {
         const std::vector<u8> saved = Support::Save(video);
         Write32(INTERRUPT_2, 12 << 16 | 430);
         Write16(HORIZONTAL_TIMING + 2, 200);
         ASSERT_TRUE(Support::Load(video, saved));
       },
       18},
  };
  for (const auto& [what, write, half_line] : interrupt_cases)
  {
    video.ApplyPreset(true);
    Write32(INTERRUPT_2, 10 << 16 | 300);
    Advance(5);
    write();
    // Five half-lines went by before the write, so this stops one short of the expected half-line.
    Advance(half_line - 6);
    EXPECT_FALSE(Read16(INTERRUPT_2) & INTERRUPT_STATUS) << what;
    Advance(1);
    EXPECT_TRUE(Read16(INTERRUPT_2) & INTERRUPT_STATUS) << what;
  }
  video.ApplyPreset(true);
  Write32(INTERRUPT_2, 10 << 16 | 300);
  Write16(DISPLAY_CONFIG, 3);
  Advance(40);
  EXPECT_EQ(Read32(INTERRUPT_2), 0u) << "a reset interrupt waits for no line";

  video.ApplyPreset(true);
  Write16(CLOCK, 0);
  // These cases build on one another and must keep their order: 300 samples * 36 = 10,800, halved
  // by the faster clock, halved again by the overclock, then times 1.5 for the Wii's faster CPU,
  // and back.
  const std::pair<std::function<void()>, u32> tick_cases[] = {
      {[&] { Write16(HORIZONTAL_TIMING + 2, 300); }, 10'800},
      {[&] { Write16(CLOCK, 1); }, 5'400},
      {[&] {
         SetVolatileSetting(Config::Core::VIOverclockEnable, true);
         SetVolatileSetting(Config::Core::VIOverclock, 2.0f);
       },
       2'700},
      {[&] { SetConsoleMode(true); }, 4'050},
      {[&] { SetConsoleMode(false); }, 2'700},
  };
  for (const auto& [write, ticks] : tick_cases)
  {
    write();
    EXPECT_EQ(video.TicksPerHalfLine(), ticks);
    EXPECT_EQ(video.TicksPerEvenField(), ticks * 525);
  }
}

TEST_F(Video, InterlacedFieldsShowTheWholePictureUnlessToldOtherwise)
{
  Write16(VERTICAL_TIMING, 240 << 4 | 6);
  Write32(ODD_BLANKING, 3 << 16 | 24);
  Write32(EVEN_BLANKING, 2 << 16 | 25);
  Write16(PICTURE, 40 << 8 | 80);
  EXPECT_EQ(video.GetFieldPicture(EVEN).address, 0u);
  // 640 of a television's 711 samples, and 240 of its 243 lines.
  EXPECT_NEAR(video.ComputeAspectRatio(), 4.0 / 3 * (640 / 710.85) / (240 / 243.0), 1e-3);

  // Bit 28 makes the address count in units of 32 bytes, for both fields: 0x8000 becomes
  // 0x10'0000, and 0x8028 becomes 0x10'0500, one line of 1280 bytes further on.
  Write32(TOP_XFB, 0x1000'8000);
  Write32(BOTTOM_XFB, 0x0000'8028);
  for (const Field field : {ODD, EVEN})
    EXPECT_EQ(video.GetFieldPicture(field), (FieldPicture{0x10'0000, 640, 1280, 480}));
  SetVolatileSetting(Config::Graphics::ForceProgressive, false);
  // Without forced progressive, a field is every second line: double the stride, half the height,
  // and the even field starts one line down.
  EXPECT_EQ(video.GetFieldPicture(EVEN), (FieldPicture{0x10'0500, 640, 2560, 240}));

  // Bit 29 switches the 32-byte units off again, so 0x8000 is taken as it stands.
  Write32(TOP_XFB, 0x3000'8000);
  EXPECT_EQ(video.GetFieldPicture(ODD).address, 0x8000u);
}

TEST_F(Video, ASimulatedPictureGoesToOneFieldAndThenToTheOther)
{
  for (const u32 address : {0x10'0000, 0x20'0000})
  {
    video.SimulateFieldSetup(address, 640, 1280, 480);
    const Field field = address == 0x10'0000 ? ODD : EVEN;
    EXPECT_EQ(video.GetFieldPicture(field), (FieldPicture{address, 640, 1280, 480}));
    // More than the 525 half-lines of the odd field, so the next picture is set up during the even
    // one.
    Advance(600);
  }
}

TEST_F(Video, AStateHoldsTheBeamAndTheRegisters)
{
  Advance(101);
  const std::vector<u8> saved = Support::Save(video);
  EXPECT_EQ(saved.size(), 114u + 48u);
  Advance(50);
  Write16(CLOCK, 1);

  ASSERT_TRUE(Support::Load(video, saved));
  EXPECT_EQ(Read16(BEAM_LINE), 51);
  EXPECT_EQ(video.GetTargetRefreshRateDenominator(), 16'216'200u);
}
}  // namespace
