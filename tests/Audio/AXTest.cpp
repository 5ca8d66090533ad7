/*
 * Checks the AX ucodes from both ends: whole command lists run on a booted machine, and the mixing
 * and filter routines run alone against plain formulas. A list test writes its input and voice
 * record to memory, calls Run, which stores the list and mails its length and address, and then
 * reads back samples and changed words. The expected numbers follow from simple inputs, such as
 * rising or constant samples and volumes of a half or a quarter. The random tests use fixed seeds,
 * so a failing round can be repeated.
 */
#include <random>

#include "Audio/DSPRig.h"
#include "Core/HW/DSPHLE/UCodes/AX/AXVoice.h"
#include "Support/ScratchFolder.h"

// Expands to two list elements, upper half first, so it counts as two words in a command list.
#define AT(address) u16((address) >> 16), u16(address)

namespace
{
constexpr u32 LIST = 0x10'0000, VOICE = 0x11'0000, INPUT = 0x12'0000, OUTPUT = 0x13'0000;
constexpr u32 ZEROS = 0x14'0000, SPARE = 0x15'0000;

class AXRig : public DSPRig
{
protected:
  Mails Run(const Words& list)
  {
    Put(LIST, list);
    return Send({0xBABE'0000 | u32(list.size()), LIST, TASK_CONTINUE});
  }

  // The three main channels, one after the other.
  std::vector<s32> RenderVoice()
  {
    // Command 0 comes first so that the buffers start from the zeros in ZEROS and nothing of an
    // earlier render is mixed in. The result is 3 * 160 samples: left from 0, right from 160,
    // surround from 320.
    Run({0, AT(ZEROS), 2, AT(VOICE), 3, 6, AT(OUTPUT), 0x0F});
    return Get<s32>(OUTPUT, 480);
  }

  // Plays samples 0 to 999 of audio RAM as they are, into the left channel.
  void PutVoice(std::initializer_list<std::pair<u32, u16>> changes)
  {
    // Word 79 doubles the samples and the envelope in word 50 halves them again, which is how they
    // come out unchanged. The case "plain" shows both: its last sample is 3380 in word 89 and 1690
    // in word 41.
    PutRecord(VOICE, {{4, 2},
                      {6, 1},
                      {7, 1},
                      {9, 0x8000},
                      {50, 0x4000},
                      {56, 0x0A},
                      {60, 999},
                      {79, 0x1000},
                      {83, 1}});
    for (const auto& [index, value] : changes)
      Put(VOICE + 2 * index, {value});
  }
};
using AXUCodeTest = AXRig;

TEST_F(AXUCodeTest, CommandsWorkOnTheBuffers)
{
  std::vector<s32> input(480, 1000);
  std::fill(input.begin() + 160, input.end(), 20);
  std::fill(input.begin() + 320, input.end(), 4);
  Put(INPUT, input);
  // Each channel has a 32-bit start and a 16-bit slope. The first starts at 100 with slope 2, so
  // its second sample is 102; the third goes from -1 to -2. The middle one starts at zero and
  // stays silent despite its slope of 5.
  Put(SPARE, {0, 100, 2, 0, 0, 5, 0xFFFF, 0xFFFF, 0xFFFF});
  Put(SPARE + 0x100, {6, AT(OUTPUT), 0x0F});
  // Tables of 160 factors, a half here and a quarter eleven tables on. The first pass of the
  // compressor finds 1000 above the threshold of 999 and halves it to 500; the second finds it
  // below and quarters it to 125; the third changes nothing.
  Put(SPARE + 0x1000, Words(160, 0x4000));
  Put(SPARE + 0x1000 + 11 * 320, Words(160, 0x2000));

  const struct
  {
    const char* name;
    Words commands;
    std::array<s32, 3> second_samples;
  } cases[] = {
      {"slopes", {0, AT(SPARE)}, {102, 0, -2}},
      {"mono", {9, AT(INPUT), 7, AT(INPUT)}, {1000, 1000, 0}},
      {"inverted", {0x11, AT(INPUT)}, {-1000, 1000, 0}},
      {"skipped words",
       {0x0A, 8, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 9, AT(INPUT)},
       {1000, 20, 4}},
      {"aux A round trip",
       {1, AT(INPUT), 0x8000, 0x4000, 1, 4, AT(OUTPUT), AT(OUTPUT)},
       {1500, 30, 6}},
      {"aux B stereo", {0x10, AT(OUTPUT), AT(INPUT), 5, AT(OUTPUT), AT(OUTPUT)}, {2000, 40, 0}},
      {"send and mix",
       {0x13, AT(OUTPUT), AT(OUTPUT), AT(INPUT + 640), AT(INPUT), AT(INPUT), AT(ZEROS), 5,
        AT(OUTPUT), AT(OUTPUT)},
       {1020, 1000, 0}},
      {"compressor attack, release and rest",
       {9, AT(INPUT), 0x12, 999, 1, AT(SPARE + 0x1000), 0x12, 999, 1, AT(SPARE + 0x1000), 0x12, 999,
        1, AT(SPARE + 0x1000)},
       {125, 2, 4}},
  };
  for (const auto& test : cases)
  {
    Boot(AX);
    Words list = test.commands;
    // Each list ends by jumping to the four words that write the output and stop. In "skipped
    // words" each 15 is itself the stop command, so taking one for a command would end the list
    // before this jump.
    list.insert(list.end(), {0x0D, AT(SPARE + 0x100), 4});
    EXPECT_EQ(Run(list), Mails{MAIL_UCODE_YIELDED});
    // The second sample of each channel is compared, because a slope does not show in the first.
    const std::vector<s32> main = Get<s32>(OUTPUT, 480);
    EXPECT_EQ((std::array{main[1], main[161], main[321]}), test.second_samples) << test.name;
  }

  // Inverting makes the left channel 40000 and leaves the right at -40000. Both saturate in the
  // 16-bit output, which puts right before left.
  Put<s32>(INPUT, {-40000});
  Run({0x11, AT(INPUT), 0x0E, AT(SPARE), AT(OUTPUT), 0x0F});
  EXPECT_THAT(Get(OUTPUT, 2), ElementsAre(-32768, 32767));
}

TEST_F(AXUCodeTest, VoicesAreRenderedAndWrittenBack)
{
  FillARAM(100, 10);
  Put(SPARE, {7, 0, 500, 1});
  // Sample i of the source is 100 + 10 * i. With the end at 49, 160 samples pass it three times,
  // hence the 3 in word 97. The surround ramp falls by 128 a sample, so at sample 128 the volume
  // is 0x4000 and 1380 becomes 690. The voice chained to itself stops at position 160, not 320, so
  // it was rendered once.
  const struct
  {
    const char* name;
    std::initializer_list<std::pair<u32, u16>> changes;
    std::vector<std::pair<u32, s32>> samples;
    std::vector<std::pair<u32, u16>> written;
  } cases[] = {
      {"plain", {}, {{0, 100}, {159, 1690}, {160, 0}}, {{62, 160}, {41, 1690}, {89, 3380}}},
      {"ends", {{60, 9}, {58, 3}}, {{9, 190}, {10, 0}}, {{7, 0}, {62, 3}}},
      {"a stream loops", {{60, 49}, {55, 1}, {8, 1}}, {{49, 590}, {50, 100}}, {{7, 1}, {97, 3}}},
      {"linear, an octave down", {{4, 1}, {83, 0}, {84, 0x8000}}, {{7, 100}, {8, 105}}, {{62, 80}}},
      {"ramp on the surround channel",
       {{6, 0x0C}, {23, 0x8000}, {24, 0xFF80}},
       {{0, 0}, {320, 100}, {448, 690}},
       {{23, 0x3000}}},
      {"a negative envelope", {{50, 0xC000}}, {{0, -100}}, {}},
      {"low-pass", {{93, 1}, {95, 0x4000}, {96, 0x4000}}, {{0, 50}, {1, 80}}, {}},
      {"an update stops it, and one is out of range",
       {{36, 1}, {37, 0xFFFF}, {39, SPARE >> 16}},
       {{63, 730}, {64, 0}},
       {{7, 0}}},
      {"a chain into itself", {{0, VOICE >> 16}}, {{0, 100}}, {{62, 160}}},
  };
  Boot(AX);
  for (const auto& test : cases)
  {
    PutVoice(test.changes);
    const std::vector<s32> main = RenderVoice();
    for (const auto& [index, value] : test.samples)
      EXPECT_EQ(main[index], value) << test.name << ", sample " << index;
    for (const auto& [index, value] : test.written)
      EXPECT_EQ(m_memory.ReadU16(VOICE + 2 * index), value) << test.name << ", word " << index;
  }

  // The old version always mixes left and right, and has its loop counter where the filter is.
  Boot(0x4E8A'8B21);
  // The counter in word 93 starts at 1 and three loops make it 4. The right channel gets the first
  // sample, 100, at half volume.
  PutVoice({{6, 0}, {11, 0x4000}, {60, 49}, {55, 1}, {8, 1}, {93, 1}});
  EXPECT_EQ(RenderVoice()[160], 50);
  EXPECT_EQ(m_memory.ReadU16(VOICE + 2 * 93), 4);
}

// Held against the plain sum, sample by sample: volumes on both sides of 0x8000, ramps that wrap,
// and lengths that are not whole groups of the vector code.
TEST(AXMixing, AVoiceAddsItsScaledSamples)
{
  std::mt19937 random(3);
  for (int round = 0; round < 2000; ++round)
  {
    std::vector<s16> samples(1 + random() % 40);
    std::ranges::generate(samples, [&random] { return s16(random()); });
    std::vector<s32> buffer(samples.size());
    std::ranges::generate(buffer, [&random] { return s32(random()); });
    AXVolumeRamp ramp{u16(random()), u16(random() % 2 ? random() : random() % 64)};
    const bool ramps = random() % 2;

    std::vector<s32> expected = buffer;
    u16 volume = ramp.volume;
    s16 last = 0;
    for (size_t i = 0; i < samples.size(); ++i)
    {
      last = s16(std::clamp((samples[i] * s32{volume}) >> 15, -32768, 32767));
      // Added as unsigned, since the random buffer values may overflow and signed overflow is
      // undefined.
      expected[i] = s32(u32(expected[i]) + u32(s32{last}));
      volume += ramps ? ramp.delta : 0;
    }

    ASSERT_EQ(MixVoiceInto(buffer, samples, ramp, ramps), last) << round;
    ASSERT_EQ(buffer, expected) << round;
    ASSERT_EQ(ramp.volume, volume) << round;
  }
}

// Held against the plain formula: coefficients that add up to just below, at and just above one,
// the most negative feedback, and samples at the ends of their range, where the sum saturates or
// wraps.
TEST(AXMixing, TheLowPassFilterSaturatesOnlyWhereItMust)
{
  std::mt19937 random(5);
  const auto extreme_sample = [&random] {
    const s16 ends[] = {-32768, -32767, 32767, 0};
    return random() % 2 ? ends[random() % 4] : s16(random());
  };
  for (int round = 0; round < 4000; ++round)
  {
    const s32 feedback = round % 8 == 0 ? -0x8000 : s32(random() % 0x10000) - 0x8000;
    const s32 sum = 0x8000 + s32(random() % 5) - 2;
    // Aims the two coefficients at a total of 0x7FFE to 0x8002. At 0x8002 with positive feedback,
    // a steady -32768 gives -32770 and has to saturate.
    const u16 input = round % 3 == 0 ? u16(random()) : u16(std::max(0, sum - std::abs(feedback)));
    std::vector<s16> samples(1 + random() % 40);
    std::ranges::generate(samples, extreme_sample);
    AXLowPass filter{extreme_sample(), input, s16(feedback)};

    std::vector<s16> expected = samples;
    s32 history = filter.history;
    for (s16& sample : expected)
    {
      // The sum can leave 32 bits: 32767 * 65535 plus -32768 * -32768 is 3221127169, which wraps
      // to a negative number and then clamps to -32768.
      const s32 wrapped = s32(u32(sample * s32{input}) + u32(history * feedback));
      sample = s16(std::clamp(wrapped >> 15, -32768, 32767));
      history = sample;
    }

    ApplyLowPass(samples, filter);
    ASSERT_EQ(samples, expected) << round;
    ASSERT_EQ(filter.history, history) << round;
  }
}

TEST_F(AXUCodeTest, EndlessListsEnd)
{
  Support::LogCapture log;
  Boot(AX);
  // The list jumps to its own start, so it has to be cut off before it can yield.
  EXPECT_EQ(Run({0x0D, AT(LIST), 4}), Mails{MAIL_UCODE_YIELDED});
  EXPECT_EQ(Run(Words(511, 0x0A)), Mails{MAIL_UCODE_YIELDED});
  Boot(0x3471'12BA);
  EXPECT_EQ(Run(Words(511, 0x77)), Mails{MAIL_UCODE_YIELDED});
  EXPECT_EQ(log.Count("without end"), 1u);
  EXPECT_EQ(log.Count("past the end"), 2u);
}

TEST_F(AXUCodeTest, PolyphaseVoicesNeedTheirCoefficientsAlsoInAState)
{
  FillARAM(100, 10);
  std::vector<u8> state;
  {
    // Set 1 takes half of the newest sample.
    std::vector<u8> file(4096);
    // A set is 128 phases of four big-endian words, 1024 bytes. The byte at 6 is the upper half of
    // the fourth word, making it 0x4000, so output 3 is half of 130.
    for (size_t phase = 0; phase < 128; ++phase)
      file[1024 + 8 * phase + 6] = 0x40;
    const Support::ScratchUserFolder user;
    user.Write("GC/dsp_coef.bin", file);

    Boot(AX);
    PutVoice({{4, 0}, {5, 1}});
    EXPECT_EQ(RenderVoice()[3], 65);
    PutVoice({{4, 0}, {5, 4}});
    EXPECT_EQ(RenderVoice()[3], 100);
    state = Support::Save(m_dsp);
    // Another ucode is booted first, so the load has to bring AX back. After this block the
    // coefficient file is gone and the same state must be refused.
    Boot(CRC_ROM);
    EXPECT_TRUE(Support::Load(m_dsp, state));
  }
  Boot(CRC_ROM);
  EXPECT_FALSE(Support::Load(m_dsp, state));
}

TEST_F(AXUCodeTest, WiiVersionsFindTheirVoiceAndFeedTheRemotes)
{
  FillARAM(1000, 0);
  const struct
  {
    u32 crc;
    // How far the guest's words lie before those of the full block, from the envelope on and from
    // the remotes on.
    u32 first_gap, second_gap;
    Words commands;
    s16 level;
  } versions[] = {
      {0xFA45'0138,
       0,
       6,
       {4, AT(VOICE), 5, 0x0C, AT(SPARE), AT(OUTPUT), 0x0E, AT(SPARE), AT(INPUT), AT(SPARE),
        AT(SPARE), 0x0F},
       1000},
      {0xD9C4'BF34,
       5,
       6,
       {4, AT(VOICE), 0x0B, AT(SPARE), AT(OUTPUT), 0x0D, AT(SPARE), AT(INPUT), AT(SPARE), AT(SPARE),
        0x0E},
       1000},
      {0x3471'12BA,
       5,
       5,
       {4, AT(VOICE), 0x0B, 0x8000, AT(SPARE), AT(OUTPUT), 0x0D, AT(SPARE), AT(INPUT), AT(SPARE),
        AT(SPARE), 0x0E},
       500},
  };
  // The voices resample a constant through coefficients that keep it whole, whichever ROM files
  // lie beside the program.
  std::vector<u8> file(4096);
  for (size_t phase = 0; phase < 512; ++phase)
    file[8 * phase + 2] = file[8 * phase + 4] = 0x40;
  const Support::ScratchUserFolder user;
  user.Write("GC/dsp_coef.bin", file);
  for (const auto& [crc, a, b, commands, level] : versions)
  {
    SCOPED_TRACE(crc);
    // Its biquad halves the voice, in the versions that have one.
    PutRecord(VOICE, {{4, 2},
                      {7, 2},
                      {8, 1},
                      {12, 0x8000},
                      {58 - a, 0x8000},
                      {61 - a, 0x0A},
                      {65 - a, 999},
                      {84 - a, 0x800},
                      {102 - a, 1},
                      {102, 0x2000},
                      {112 - b, 1},
                      {113 - b, 0x20},
                      {118 - b, 0x8000}});
    Boot(crc);
    EXPECT_EQ(Run(commands), (Mails{MAIL_UCODE_SYNC, MAIL_UCODE_YIELDED}));
    // This is the last of 96 stereo pairs. The remote's 18 samples arrive at INPUT, the second of
    // the four remote addresses in the list.
    EXPECT_THAT(Get(OUTPUT + 380, 2), ElementsAre(level, 0));
    EXPECT_THAT(Get(INPUT, 18), Each(level));
    EXPECT_EQ(m_memory.ReadU16(VOICE + 2 * (67 - a)), 96);
    EXPECT_EQ(m_memory.ReadU16(VOICE + 2 * (131 - b)), level);
  }
}

TEST_F(AXUCodeTest, WiiVolumesRampFromFrameToFrameAndAcrossAState)
{
  Put(INPUT, std::vector<s32>(288, 0x4000));
  const auto last_left = [this](u16 aux_volume, u16 main_volume) {
    Run({0, AT(ZEROS), 7, aux_volume, AT(0), AT(INPUT), 0x0B, main_volume, AT(SPARE), AT(OUTPUT),
         0x0E});
    const std::vector<s16> output = Get(OUTPUT, 192);
    return std::pair<int, int>(output[95], output[191]);
  };
  Boot(0x3471'12BA);
  // The auxiliary volume ramps from 0x8000 to 0x2000, so it is 0x5000 halfway and 0x4000 becomes
  // 0x2800, then 0x1000 at the end. After the load it must stay at 0x2000 while the main volume
  // ramps: 0x1000 * 0x5000 / 0x8000 is 0x0A00. Starting over at 0x8000 would give 0x1900.
  EXPECT_EQ(last_left(0x2000, 0x8000), std::pair(0x2800, 0x1000));
  const std::vector<u8> state = Support::Save(m_dsp);
  Boot(CRC_ROM);
  ASSERT_TRUE(Support::Load(m_dsp, state));
  EXPECT_EQ(last_left(0x2000, 0x2000), std::pair(0x0A00, 0x0400));
}
}  // namespace
