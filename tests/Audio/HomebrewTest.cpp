/*
 * Boots the DSP with the checksum of a homebrew mixer, lays a voice's block at VOICE, sends the
 * mails that have it mixed into OUTPUT, and compares a few frames with the expected ones. The
 * first test also reads back the position and the delay that the mixer stores in the block. Each
 * case puts its block anew before sending, so none goes on from where the last one stopped.
 */
#include "Audio/DSPRig.h"

namespace
{
using Homebrew = DSPRig;

constexpr u32 VOICE = 0x11'0000, INPUT = 0x12'0000, OUTPUT = 0x13'0000;

TEST_F(Homebrew, AESndMixesAVoice)
{
  FillARAM(0, 0x101);
  const struct
  {
    const char* name;
    u32 crc;
    u16 flags, step, delay;
    // The second and the third frame, and the last.
    std::vector<s16> output;
    // What the block holds after 96 frames: a delay of 200 comes back as 104, with the position
    // still at the 1 it started from.
    u16 final_address, final_delay;
  } cases[] = {
      {"looping words", 0x84C6'80A9, 2, 1, 0, {257, 257, 514, 514, 1285, 1285}, 7, 0},
      {"skipping", 0x84C6'80A9, 2, 2, 0, {514, 514, 1028, 1028, 2570, 2570}, 3, 0},
      {"stereo", 0x84C6'80A9, 3, 1, 0, {514, 257, 1028, 771, 2570, 2313}, 3, 0},
      {"swapped stereo", 0x0083'66AF, 3, 1, 0, {257, 514, 771, 1028, 2313, 2570}, 3, 0},
      {"unsigned bytes",
       0x84C6'80A9,
       4,
       1,
       0,
       {-32768, -32768, -32512, -32512, -32256, -32256},
       7,
       0},
      {"paused in an old version", 0x0780'66AB, 4, 1, 0, {0, 0, 0, 0, 0, 0}, 1, 0},
      {"a short delay", 0x84C6'80A9, 2, 1, 2, {0, 0, 257, 257, 0, 0}, 5, 0},
      {"a long delay", 0x84C6'80A9, 2, 1, 200, {0, 0, 0, 0, 0, 0}, 1, 104},
  };
  for (const auto& test : cases)
  {
    SCOPED_TRACE(test.name);
    PutRecord(VOICE, {{0, OUTPUT >> 16},
                      {3, 1},
                      {5, 10},
                      {7, 1},
                      {11, test.step},
                      {16, 256},
                      {17, 256},
                      {19, test.delay},
                      {20, 0x4000},
                      {21, test.flags}});
    // The checksum decides what the flags mean: 4 gives unsigned bytes with one and a pause with
    // another.
    Boot(test.crc);
    EXPECT_EQ(Send({0xFACE'0080, VOICE, 0xFACE'0010, 0xFACE'0100}), Mails(2, MAIL_UCODE_SYNC));
    const std::vector<s16> out = Get(OUTPUT, 192);
    EXPECT_EQ((std::vector{out[2], out[3], out[4], out[5], out[190], out[191]}), test.output);
    const Words block = Get<u16>(VOICE, 22);
    EXPECT_THAT((Words{block[7], block[19], block[20]}),
                ElementsAre(test.final_address, test.final_delay, 0x4010));
  }
}

TEST_F(Homebrew, ASndMixesAVoiceAndChainsItsBuffers)
{
  // Byte i is i.
  for (u32 i = 0; i < 256; ++i)
    m_memory.WriteU8(u8(i), INPUT + i);
  const struct
  {
    const char* name;
    // In these cases the upper half of the flags is the size of an input frame in bytes. At 144000
    // Hz, output frame 6 is input frame 18, so bytes 0x24 and 0x25, and the step there from frame
    // 15 passes over byte 32.
    u32 flags, frequency, delay, frame;
    s16 channel_0, channel_1;
  } cases[] = {
      {"bytes across a block", 0x1'0000, 48000, 0, 33, 0x2100, 0x2100},
      {"half the rate", 0x2'0001, 24000, 0, 7, 0x0607, 0x0607},
      {"stepping over a block's start", 0x2'0001, 144000, 0, 6, 0x2425, 0x2425},
      {"unsigned stereo", 0x2'0006, 48000, 0, 1, s16(0x8300), s16(0x8200)},
      {"little-endian stereo", 0x4'0007, 48000, 0, 1, 0x0706, 0x0504},
      {"silent after its end", 0x1'0000, 48000, 0, 129, 0, 0},
      {"looping", 0x1'0100, 48000, 0, 129, 0x0100, 0x0100},
      {"delayed", 0x1'0100, 48000, 1, 1001, 0, 0},
      {"paused", 0x1'0200, 48000, 0, 1, 0, 0},
  };
  Boot(0x373A'950E);
  for (const auto& test : cases)
  {
    Put<u32>(VOICE, {OUTPUT, test.delay, test.flags, 0, 0, test.frequency, 0, 0, 0, INPUT,
                     INPUT + 128, 0x0100'0100, 0, 1, 2, 3});
    EXPECT_EQ(Send({0x123, VOICE, 0x111, 0x666}), Mails(2, MAIL_UCODE_SYNC));
    // Without its delay, the looping voice would play byte 105 at frame 1001, so the zeros
    // expected there are not the input's own.
    EXPECT_THAT(Get(OUTPUT + 4 * test.frame, 2), ElementsAre(test.channel_0, test.channel_1))
        << test.name;
    EXPECT_THAT(Get<u32>(VOICE + 52, 3), ElementsAre(1, 2, 3));
  }
}
}  // namespace
