#include <algorithm>
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "Core/HW/WiimoteEmu/Speaker.h"

using namespace WiimoteEmu;

namespace
{
struct Played
{
  u32 left;
  u32 right;
  std::vector<s16> samples;
  u32 divisor;
};
std::vector<Played> s_played;

void Collect(u8, u32 left, u32 right, std::span<const s16> samples, u32 divisor)
{
  s_played.push_back({left, right, {samples.begin(), samples.end()}, divisor});
}

// The Yamaha ADPCM decoder as its description reads, in floating point and apart from ours.
std::vector<s16> DecodeIndependently(const std::vector<u8>& bytes)
{
  static constexpr double SCALES[] = {0.8984375,  0.8984375,  0.8984375, 0.8984375,
                                      1.19921875, 1.59765625, 2.0,       2.3984375};
  double predictor = 0;
  int step = 127;
  std::vector<s16> samples;
  for (const u8 byte : bytes)
  {
    for (const int code : {byte >> 4, byte & 0xF})
    {
      const int magnitude = (code & 7) * 2 + 1;
      const int delta = (code & 8 ? -1 : 1) * (step * magnitude / 8);
      predictor = std::clamp(predictor + delta, -32768.0, 32767.0);
      step = std::clamp(int(std::floor(step * SCALES[code & 7])), 127, 24576);
      samples.push_back(s16(predictor));
    }
  }
  return samples;
}

class Speaker : public testing::Test
{
protected:
  Speaker()
  {
    SpeakerUnit::SetSampleSink(Collect);
    s_played.clear();
    speaker.Reset();
    speaker.SetEnabled(true);
  }
  ~Speaker() override { SpeakerUnit::SetSampleSink(nullptr); }

  void Configure(u8 format, u16 rate, u8 volume)
  {
    const u8 registers[] = {format, u8(rate), u8(rate >> 8), volume};
    ASSERT_EQ(speaker.Write(SPEAKER_BUS_ADDRESS, 2, 4, registers), 4);
  }

  int Play(const std::vector<u8>& data)
  {
    return speaker.Write(SPEAKER_BUS_ADDRESS, 0, int(data.size()), data.data());
  }

  SpeakerUnit speaker{0};
};
}  // namespace

TEST_F(Speaker, ADPCMMatchesAnIndependentDecoder)
{
  Configure(SpeakerUnit::FORMAT_ADPCM, 6000000 / 3000, 0x40);
  std::vector<u8> stream;
  for (int i = 0; i < 400; ++i)
    stream.push_back(u8(i * 37 + (i >> 3)));
  std::vector<s16> decoded;
  for (std::size_t at = 0; at < stream.size(); at += 20)
  {
    ASSERT_EQ(Play({stream.begin() + at, stream.begin() + at + 20}), 20);
    decoded.insert(decoded.end(), s_played.back().samples.begin(), s_played.back().samples.end());
  }
  EXPECT_EQ(decoded, DecodeIndependently(stream));
  EXPECT_EQ(s_played.back().divisor, 108000000u / (3000 * 2));
}

TEST_F(Speaker, TheFirstCodesFromReset)
{
  ADPCMState state;
  EXPECT_EQ(state.Decode(0x7), 238);
  EXPECT_EQ(state.step, 304);
  ADPCMState other;
  EXPECT_EQ(other.Decode(0x0), 15);
  EXPECT_EQ(other.step, 127);
}

TEST_F(Speaker, PCMAndVolumes)
{
  Configure(SpeakerUnit::FORMAT_PCM, 1000, 0xFF);
  Play({0x80, 0x7F});
  ASSERT_EQ(s_played.size(), 1u);
  EXPECT_EQ(s_played[0].samples, (std::vector<s16>{-32768, 32512}));
  EXPECT_EQ(s_played[0].left, 255u);

  struct Case
  {
    u8 volume;
    double pan;
    u32 left;
    u32 right;
  };
  const Case cases[] = {
      {0x7F, 0, 255, 255}, {0x7F, 100, 0, 255}, {0xFF, 0, 255, 255}, {0x20, -50, 64, 32}};
  for (const Case& c : cases)
  {
    s_played.clear();
    Configure(SpeakerUnit::FORMAT_ADPCM, 1000, c.volume);
    speaker.GetPanSetting().SetValue(c.pan);
    Play({0x00});
    ASSERT_EQ(s_played.size(), 1u);
    EXPECT_EQ(s_played[0].left, c.left) << int(c.volume) << " " << c.pan;
    EXPECT_EQ(s_played[0].right, c.right) << int(c.volume) << " " << c.pan;
  }
}

TEST_F(Speaker, NothingPlaysWhileDisabledOrWithoutARate)
{
  speaker.SetEnabled(false);
  Configure(SpeakerUnit::FORMAT_ADPCM, 1000, 0x40);
  EXPECT_EQ(Play(std::vector<u8>(20, 0x11)), 20);
  u8 volume = 0;
  speaker.Read(SPEAKER_BUS_ADDRESS, 5, 1, &volume);
  EXPECT_EQ(volume, 0x40);
  speaker.SetEnabled(true);
  Configure(SpeakerUnit::FORMAT_ADPCM, 0, 0x40);
  Play({0x11});
  Configure(0x20, 1000, 0x40);
  Play({0x11});
  EXPECT_TRUE(s_played.empty());
}
