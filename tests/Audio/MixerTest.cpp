/*
 * Feeds known signals to the mixer's parts and to the whole, and judges what comes out by
 * arithmetic instead of stored recordings. ExpectSteadyTone takes feeding and playing as two
 * callables, so the same check serves a lone MixerFifo and a complete Mixer. Both count the frames
 * fed so far, which keeps the tone's phase running across calls, even after the input was starved
 * or flooded. The surround decoder and the wave file writer are tested on their own, without a
 * mixer.
 */
#include <cmath>
#include <numbers>
#include <random>

#include <gmock/gmock.h>

#include "AudioCommon/Mixer.h"
#include "Support/AlertCapture.h"
#include "Support/LogCapture.h"
#include "Support/Machine.h"
#include "Support/ScratchFolder.h"
#include "Support/Snapshot.h"

namespace
{
using testing::Each;
using testing::ElementsAre;

s16 Tone(double hertz, size_t frame, double rate)
{
  return s16(std::lround(10000 * std::sin(2 * std::numbers::pi * hertz * frame / rate)));
}

// Fed and played in step at 48 kHz, the 1 kHz tone on the left obeys a recurrence whatever its
// phase, and the constant on the right stays.
template <typename Feed, typename Play>
void ExpectSteadyTone(Feed feed, Play play, size_t speed = 1)
{
  std::vector<s16> samples;
  // Only the last 12 ms are judged, which leaves 348 ms for the traces of an earlier starvation or
  // flood to pass.
  for (int i = 0; i < 30; ++i)
  {
    feed(12 * speed);
    samples = play(12);
  }
  const double factor = 2 * std::cos(2 * std::numbers::pi * speed / 48);
  // Silence would satisfy the recurrence too, so the peak is checked as well.
  EXPECT_NEAR(*std::ranges::max_element(samples), 10000, 100);
  for (size_t i = 4; i < samples.size(); i += 2)
  {
    // The channels alternate, so the previous sample of the same one is two back. At normal speed
    // a period has 48 samples, and the factor is twice the cosine of 7.5 degrees, about 1.983.
    ASSERT_NEAR(samples[i], factor * samples[i - 2] - samples[i - 4], 8) << i;
    ASSERT_NEAR(samples[i + 1], 5000, 1) << i;
  }
}

// A 1 kHz tone at 32 kHz on the left, and a constant on the right.
class MixerFifoTest : public testing::Test
{
protected:
  void Feed(size_t milliseconds)
  {
    for (size_t i = 0; i < 32 * milliseconds; ++i)
      m_fifo->Push(Tone(1000, m_frames_fed++, 32000), 5000);
  }

  std::vector<s16> Play(size_t milliseconds)
  {
    std::vector<s16> samples(2 * 48 * milliseconds);
    m_fifo->Mix(samples, m_playback);
    return samples;
  }

  // The member hides the free function of the same name, so the call inside has to be qualified or
  // it would find only itself.
  void ExpectSteadyTone(size_t speed = 1)
  {
    ::ExpectSteadyTone([&](size_t ms) { Feed(ms); }, [&](size_t ms) { return Play(ms); }, speed);
  }

  std::unique_ptr<MixerFifo> m_fifo = std::make_unique<MixerFifo>(SAMPLE_RATE_DIVIDEND, 3375);
  // Handed to each Mix, so a test can change the speed or the filling of gaps between two calls to
  // Play.
  MixerFifo::Playback m_playback{.fill_gaps = true};
  size_t m_frames_fed = 0;
};

TEST_F(MixerFifoTest, TheWindowHasItsShape)
{
  const std::pair<int, double> rows[] = {{0, 1.6272e-06}, {16, 0.0021378}, {32, 0.0367584},
                                         {48, 0.1954751}, {63, 0.4890438}, {96, 0.9679095}};
  const auto& window = MixerFifo::GetWindow();
  for (const auto& [index, value] : rows)
  {
    EXPECT_NEAR(window[index], value, 0.0002);
    // Values half a window apart add up to one, so two granules overlapping by half keep a
    // constant input constant. With 0.489 at 63, there must be 0.511 at 191.
    EXPECT_NEAR(window[index] + window[index + 128], 1, 1e-7);
  }
}

// In double, where adding the half is exact for every float of the range. Some hosts' lroundf
// rounds the float just below a half up.
TEST(MixerFifo, SamplesAreRoundedHalfAwayFromZero)
{
  std::mt19937 random(5);
  std::uniform_real_distribution<float> anywhere(-32768, 32767);
  const auto check = [](float value) {
    // The sign is put back after rounding the magnitude, so -2.5 becomes -3 and not -2.
    const double rounded = std::copysign(std::floor(std::abs(double{value}) + 0.5), value);
    ASSERT_EQ(MixerFifo::RoundToSample(value), rounded) << value;
  };
  for (int i = 0; i < 100'000; ++i)
    check(anywhere(random));
  // Visits every whole and half number with its two neighbours. Just below 0.5, adding a half in
  // float would already give 1, where 0 is right.
  for (float value = -32768; value <= 32767; value += 0.5f)
  {
    check(value);
    check(std::nextafter(value, -40000.0f));
    check(std::nextafter(value, 40000.0f));
  }
}

TEST_F(MixerFifoTest, StarvedItRepeatsThenFadesAndRecovers)
{
  Support::LogCapture log;
  EXPECT_THAT(Play(100), Each(0));
  ExpectSteadyTone();
  // The last sample is on the right channel: 60 ms into the gap the constant is still repeated at
  // full level, and a second later it has faded to nothing.
  EXPECT_NEAR(Play(60).back(), 5000, 1);
  EXPECT_EQ(Play(1000).back(), 0);
  ExpectSteadyTone();

  m_playback.fill_gaps = false;
  // This uses up what is still queued, so that the next 10 ms show the gap alone.
  Play(100);
  EXPECT_THAT(Play(10), Each(0));
  EXPECT_EQ(log.Count(), 0u);
}

TEST_F(MixerFifoTest, FloodedItDropsTheOldAndRecovers)
{
  Support::LogCapture log;
  Feed(2000);
  EXPECT_TRUE(log.Contains("completely filled"));
  ExpectSteadyTone();

  // Repeated sound would look like queued sound, so filling is turned off before measuring how
  // much was left.
  m_playback.fill_gaps = false;
  EXPECT_EQ(Play(100).back(), 0) << "more than the buffer's length was still queued";
}

TEST_F(MixerFifoTest, PitchFollowsTheSpeed)
{
  m_playback.speed = 2;
  ExpectSteadyTone(2);
}

TEST_F(MixerFifoTest, AStateCannotBringImpossibleValues)
{
  // Three little-endian words: a divisor of 0, a left volume of 0x900 and a right one with its top
  // bit set. The divisor comes out as 3375, and the volumes are brought to the two ends of their
  // range, 256 and 0.
  ASSERT_TRUE(Support::Load(*m_fifo, {0, 0, 0, 0, 0, 9, 0, 0, 0, 0, 0, 0x80}));
  EXPECT_EQ(m_fifo->GetDivisor(), 3375u);
  EXPECT_EQ(m_fifo->GetLeftVolume(), 256);
  EXPECT_EQ(m_fifo->GetRightVolume(), 0);
}

TEST(Mixer, InputsAreScaledSummedAndRouted)
{
  const Support::Machine machine({.settings = {"Main.Core.WiimoteAudioRoutingEnabled=True",
                                               "Main.Core.Wiimote2AudioOutputEnabled=True"}});
  const auto mixer = std::make_unique<Mixer>(48000);
  mixer->SetStreamingVolume(999, 127);
  mixer->PushSamples(std::vector(2000, GuestFrame{.right = 1, .left = 30000}));
  mixer->PushStreamingSamples(std::vector(3000, GuestFrame{.right = 2560, .left = 30000}));
  mixer->PushWiimoteSpeakerSamples(0, std::vector<s16>(2000, 20), 3375);
  mixer->PushWiimoteSpeakerSamples(1, std::vector<s16>(2000, 300), 3375);
  mixer->PushSkylanderPortalSamples(std::vector<u8>(1024, 0x01));

  std::vector<s16> samples(2 * 1900);
  EXPECT_EQ(mixer->Mix(samples), 1900u);
  // The left inputs add up to more than 32767 and must be clipped, not wrap around.
  EXPECT_EQ(samples[samples.size() - 2], 32767);
  // The streaming input gives 2560 * 127 / 256 = 1270, and the portal's bytes make 0x0101 = 257.
  // The second remote's 300 is missing because its own output is enabled, and is found there
  // below.
  EXPECT_NEAR(samples.back(), 1 + 1270 + 20 + 257, 2);
  mixer->MixWiimoteSpeaker(1, samples);
  EXPECT_NEAR(samples.back(), 300, 1);
  EXPECT_EQ(Support::Save(*mixer).size(), 11 * 3 * sizeof(u32));
}

// The same through the whole mixer, as the output sees it: a 1 kHz tone on the left, a constant
// on the right, after the output found nothing to play and after the game pushed far too much.
TEST(Mixer, RecoversFromAStarvedAndAFloodedInput)
{
  const Support::Machine machine;
  const auto mixer = std::make_unique<Mixer>(48000);
  size_t fed = 0;
  const auto feed = [&](size_t milliseconds) {
    std::vector<GuestFrame> frames(32 * milliseconds);
    for (GuestFrame& frame : frames)
      frame = {.right = 5000, .left = Tone(1000, fed++, 32000)};
    mixer->PushSamples(frames);
  };
  const auto play = [&](size_t milliseconds) {
    std::vector<s16> samples(2 * 48 * milliseconds);
    EXPECT_EQ(mixer->Mix(samples), 48 * milliseconds);
    return samples;
  };

  EXPECT_THAT(play(100), Each(0));
  ExpectSteadyTone(feed, play);
  play(200);
  EXPECT_THAT(play(10), Each(0));
  ExpectSteadyTone(feed, play);

  feed(2000);
  ExpectSteadyTone(feed, play);
  play(100);
  EXPECT_THAT(play(10), Each(0)) << "more than the buffer's length was still queued";
}

TEST(Surround, SoundsGoToTheirSpeakers)
{
  const struct
  {
    const char* name;
    int left, right;
    std::array<double, 6> gains;
  } cases[] = {
      {"silence", 0, 0, {}},
      {"mono", 1, 1, {0.0371, 0.0371, 0.9333, 0, 0, 0}},
      {"opposite phases", 1, -1, {0, 0, 0, 0, 0.7083, 0.7059}},
      {"nearly all on the left", 1000, 1, {1, 0, 0, 0, 0, 0}},
      {"nearly all on the right", 1, 1000, {0, 1, 0, 0, 0, 0}},
  };
  for (const auto& test : cases)
  {
    // The second request is the largest there can be, and must lose nothing.
    SurroundDecoder decoder(4096);
    std::vector<float> output;
    for (const size_t frames : {4095, 4096, 4096})
    {
      std::vector<s16> stereo;
      for (size_t i = 0; i < decoder.QueryFramesNeededForSurroundOutput(frames); ++i)
      {
        const int square = i % 32 < 16 ? 30 : -30;
        stereo.insert(stereo.end(), {s16(square * test.left), s16(square * test.right)});
      }
      decoder.PutFrames(stereo);
      output.resize(6 * frames);
      decoder.ReceiveFrames(output);
    }
    // Gains are relative to the combined strength of both inputs. For silence the level is 0 and
    // so is the tolerance, which makes the test demand exact zeros.
    const double level = 30 * std::hypot(test.left, test.right) / 32767;
    for (size_t channel = 0; channel < 6; ++channel)
    {
      EXPECT_NEAR(std::abs(output[6 * 4008 + channel]), level * test.gains[channel], level * 0.02)
          << test.name << ", channel " << channel;
    }
  }
}

TEST(WaveFileWriter, GoesOnInANewFileAtANewRateOrWhenFull)
{
  const Support::ScratchUserFolder user;
  const std::string path = user.Write("Dump/Audio/tune.wav", "precious");
  const std::vector frames(2, GuestFrame{.right = 256, .left = -3});
  {
    // With room for 20 bytes, two blocks of 8 fit and a third does not. The change of rate after
    // the first block opens tune1.wav, which takes two, and the last goes to tune2.wav.
    WaveFileWriter writer(20);
    {
      // Answers the question about overwriting with no, after which the old file must be
      // untouched.
      const Support::AlertCapture refusal(false);
      EXPECT_FALSE(writer.Start(path, 3375));
      EXPECT_EQ(user.Read("Dump/Audio/tune.wav"), "precious");
    }
    const Support::AlertCapture consent;
    ASSERT_TRUE(writer.Start(path, 3375));
    for (const u32 divisor : {3375, 2250, 2250, 2250})
      writer.AddStereoSamplesBE(frames, divisor, 128, 256);
  }

  const auto describe = [&user](const std::string& name) {
    const std::string file = user.Read("Dump/Audio/" + name);
    // The header's 44 bytes and the first frame. Its left half is -3 * 128 / 256, cut to -1 or
    // 0xFFFF, and its right half is 256 at full volume, 0x0100.
    std::array<u32, 12> words;
    file.copy(reinterpret_cast<char*>(words.data()), sizeof(words));
    EXPECT_EQ(words[1] + 8, file.size());
    EXPECT_EQ(words[11], 0x0100'FFFFu);
    return std::array{words[6], words[10]};
  };
  EXPECT_THAT(describe("tune.wav"), ElementsAre(32000, 8));
  EXPECT_THAT(describe("tune1.wav"), ElementsAre(48000, 16));
  EXPECT_THAT(describe("tune2.wav"), ElementsAre(48000, 8));
}
}  // namespace
