/*
 * Plays one voice at a time through the DSP program that Start boots, and compares single samples
 * and words of the voice's block with expected values. A test fills the sample memory, calls Start
 * to write the tables and boot, lays down the voice with PutVoice, and then calls Render for each
 * frame of 80 samples. State carries over from one Render to the next, which the reverb test
 * relies on.
 */
#include "Audio/DSPRig.h"

namespace
{
constexpr u32 VOICE = 0x11'0000, TABLES = 0x12'0000, LEFT = 0x13'0000, RIGHT = 0x13'1000;
constexpr u32 REVERBS = 0x14'0000, RING = 0x15'0000, ZEROS = 0x16'0000;

// Words of a voice's block.
enum : u32
{
  DONE = 1,
  RATIO = 2,
  DESTINATION = 8,
  TARGET_VOLUME = 9,
  VOLUME = 10,
  POSITION = 48,
  REMAINING = 59,
  SOURCE = 128,
  LOOPS = 129,
  FILTERS = 132,
  FADES = 133,
  LOOP = 137,
  END_HIGH = 138,
  END = 139,
  BASE_HIGH = 140,
  BASE = 141,
};

class Zelda : public DSPRig
{
protected:
  // The resampler picks its oldest input, so stored samples come out four late, and halved.
  void Start()
  {
    for (u32 phase = 0; phase < 64; ++phase)
    {
      // Only the first of the four coefficients is set, and 0x4000 is one half in 15 fractional
      // bits.
      Put(TABLES + 8 * phase, {0x4000});
      Put(TABLES + 512 + 2 * phase, {u16(4 * phase)});
    }
    Put(TABLES + 1024 + 2 * 127, {0x4000});
    Boot(0x8684'0740);
    Send({5, 0x8100'0001, VOICE, TABLES, ZEROS, REVERBS});
  }

  // A quarter of the voice goes to the left channel, which the output volume makes up for.
  void PutVoice(std::initializer_list<std::pair<u32, u16>> changes)
  {
    PutRecord(VOICE, {{0, 1},
                      {RATIO, 0x1000},
                      {4, 1},
                      {DESTINATION, 0x0D00},
                      {TARGET_VOLUME, 0x4000},
                      {VOLUME, 0x4000}});
    // Written after the defaults, so a change to the same word wins.
    for (const auto& [index, value] : changes)
      Put(VOICE + 2 * index, {value});
  }

  std::vector<s16> Render(u32 side = LEFT)
  {
    Send({3, 0x8201'4000, LEFT, RIGHT, 0, 0x8000, TASK_CONTINUE});
    return Get(side, 80);
  }
};

TEST_F(Zelda, EachSourceAndFilterIsHeard)
{
  FillARAM(8, 8);
  // From here on: ADPCM frames with a scale of 8, whose codes count up.
  const u8 frame[] = {0x30, 0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
  // Ten frames of nine bytes. Code 8 is -8 in four bits: times the scale of 8 and halved it is
  // -32, heard at sample 4 + 8 = 12.
  for (u32 i = 0; i < 90; ++i)
    m_aram[0x8000 + i] = frame[i % 9];
  Put(RING, {800, 1600, 2400});

  const struct
  {
    const char* name;
    std::initializer_list<std::pair<u32, u16>> changes;
    // Pairs of an index into the left channel and the sample expected there.
    std::vector<std::pair<u32, s16>> samples;
    // Pairs of a word of the voice's block and what it must hold after one frame. The bytes, for
    // example, start with 99 remaining and have 99 - 80 = 19 left.
    std::vector<std::pair<u32, u16>> written;
  } cases[] = {
      {"square", {{RATIO, 0x8000}}, {{1, 0x4000}, {2, -0x4000}, {4, 0x4000}}, {{4, 0}}},
      {"pulse", {{SOURCE, 3}, {RATIO, 0x8000}}, {{0, 0x4000}, {3, -0x4000}, {4, 0x4000}}, {}},
      {"sawtooth", {{SOURCE, 1}, {RATIO, 8}}, {{79, 316}}, {{POSITION, 320}}},
      {"pattern", {{SOURCE, 7}}, {{1, 8}, {33, 8}}, {{POSITION, 0x8000}}},
      {"hold", {{6, 1}, {51, 400}}, {{79, 400}}, {{4, 1}}},
      {"PCM ends", {{SOURCE, 16}, {END, 10}}, {{4, 4}, {13, 40}, {14, 0}}, {{DONE, 1}}},
      {"PCM loops", {{SOURCE, 16}, {END, 10}, {LOOPS, 1}, {LOOP, 5}}, {{14, 24}}, {{DONE, 0}}},
      {"a loop of no length",
       {{SOURCE, 16}, {END, 10}, {LOOPS, 1}, {LOOP, 10}},
       {{14, 0}},
       {{DONE, 1}}},
      {"bytes", {{SOURCE, 8}, {END, 99}}, {{5, 0x400}}, {{REMAINING, 19}}},
      {"unfiltered", {{SOURCE, 16}, {END, 999}, {RATIO, 0x4000}}, {{0, 8}, {1, 40}}, {}},
      {"main memory",
       {{SOURCE, 33}, {BASE_HIGH, RING >> 16}, {END_HIGH, 99}, {REMAINING, 2}},
       {{4, 400}, {79, 800}},
       {{DONE, 1}}},
      {"ADPCM ends",
       {{SOURCE, 9}, {BASE, 0x8000}, {END, 20}},
       {{5, 4}, {12, -32}, {23, 12}, {24, 0}},
       {{DONE, 1}}},
      {"ADPCM loops",
       {{SOURCE, 9}, {BASE, 0x8000}, {END, 20}, {LOOPS, 1}, {LOOP, 6}},
       {{23, 12}, {24, 24}, {38, 24}},
       {{DONE, 0}}},
      {"2-bit ADPCM", {{SOURCE, 5}, {BASE, 0x8000}, {END, 99}}, {{7, 16}, {9, -32}, {11, -16}}, {}},
      {"one-pole filter", {{168, 64}}, {{0, 0x2000}}, {{104, 0x2000}}},
      {"four-tap filter", {{FILTERS, 0x20}, {164, 0x4000}}, {{0, 0}, {1, 0x2000}}, {}},
      {"ramp", {{VOLUME, 0}, {TARGET_VOLUME, 0x5000}}, {{0, 0}, {1, 0x100}}, {{VOLUME, 0x5000}}},
      {"faded out", {{FADES, 1}, {VOLUME, 1}}, {}, {{DONE, 1}}},
      {"panned", {{44, 1}, {42, 0x4000}, {43, 0x4000}}, {{0, 0x400}}, {}},
  };
  for (const auto& test : cases)
  {
    // Booted anew for each case, so that no voice inherits filters or positions from the one
    // before. The ramp, for example, has to start from 0: it climbs to 0x5000 in 80 samples, 0x100
    // at each.
    Start();
    PutVoice(test.changes);
    const std::vector<s16> left = Render();
    for (const auto& [index, value] : test.samples)
      EXPECT_EQ(left[index], value) << test.name << ", sample " << index;
    for (const auto& [index, value] : test.written)
      EXPECT_EQ(m_memory.ReadU16(VOICE + 2 * index), value) << test.name << ", word " << index;
  }
}

TEST_F(Zelda, AReverbEchoesAfterItsRingAndAcrossAState)
{
  // A ring of three frames delays the echo by three calls to Render. With a length of 0 the echo
  // still comes one frame late.
  for (const u16 length : {3, 0})
  {
    // 240 words are the three frames of 80 samples, cleared so that the second round does not hear
    // the first.
    Put(RING, Words(240));
    Put(REVERBS, {4, length, RING >> 16, 0, 0x0D60, 0x8000});
    Start();
    PutVoice({{6, 1}, {51, 400}, {DESTINATION, 0x0DC0}});
    for (int frame = 0; frame < std::max<int>(length, 1); ++frame)
      EXPECT_THAT(Render(RIGHT), Each(0));

    // Both are taken before the echoes are rendered, so that the second run can start from the
    // same point.
    const std::vector<u8> state = Support::Save(m_dsp);
    const Words ring = Get<u16>(RING, 240);
    const std::vector echoes = {Render(RIGHT), Render(RIGHT)};
    EXPECT_EQ(echoes[0][7], 0);
    // Within its frame the echo starts eight samples late.
    EXPECT_EQ(echoes[0][8], 400);

    // Boots something else first, so that the voice's program can only come back through the
    // loaded state.
    Boot(CRC_ROM);
    // The ring lies in main memory and is put back separately from the DSP's state.
    Put(RING, ring);
    ASSERT_TRUE(Support::Load(m_dsp, state));
    EXPECT_EQ((std::vector{Render(RIGHT), Render(RIGHT)}), echoes);
  }
}
}  // namespace
