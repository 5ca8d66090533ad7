/*
 * Boots ucodes of several families on an emulated machine and compares the mails and the memory
 * they leave behind. Boot replaces the ucode and returns its greeting, and Send writes mails and
 * drains the answers, so each comparison begins with an empty queue. Scripted conversations come
 * first, then changes of ucode and saved states, then bad addresses and random input. The loops
 * over families share one machine, so each round boots again and writes the memory it depends on
 * before sending.
 */
#include <functional>
#include <random>

#include "Audio/DSPRig.h"
#include "Common/Config/Config.h"
#include "Common/FileUtil.h"
#include "Common/UserPaths.h"
#include "Core/Config/AudioSettings.h"
#include "Core/HW/DSPHLE/UCodes/AX/AXParameterBlock.h"
#include "Core/State.h"
#include "Support/ScratchFolder.h"

namespace
{
using DSPFramework = DSPRig;

constexpr u32 CARD = 0x65D6'CC6F;
constexpr u32 IMAGE = 0x10'0000;

// The ten boot mails for an image with this checksum.
Mails BootMails(Memory::MemoryManager& memory, u32 crc)
{
  // Spreads the checksum over 32 bytes, one bit in each. A checksum that XORs in a byte and then
  // rotates left by three carries the lowest bit of byte i to position 3 * (32 - i) % 32: byte 0
  // ends at bit 0, byte 1 at 93 % 32 = 29. As 3 and 32 share no factor, each bit is met once, and
  // the image hashes to crc.
  for (u32 i = 0; i < 32; ++i)
    memory.WriteU8(crc >> (3 * (32 - i) % 32) & 1, IMAGE + i);
  // The fourth and fifth mails are the image's address and its length.
  return {0, 0, 0, IMAGE, 32, 0, 0, 0, 0, 0};
}

TEST_F(DSPFramework, MailIsHiddenWhileHaltedAndInterruptsInOrder)
{
  EXPECT_EQ(m_dsp.ReadControlRegister(), 0x0804);
  EXPECT_EQ(m_dsp.ReadMailBoxHigh(false), 0);
  m_dsp.WriteControlRegister(DSP::Control::INIT);
  // Reading the upper half does not take the mail from the queue; reading the lower half further
  // down does.
  EXPECT_EQ(m_dsp.ReadMailBoxHigh(false), 0x8071);

  const auto is_interrupting = [this] {
    // The interrupt is not visible at once, so the machine has to run for a while before the
    // register is read.
    m_machine.RunTicks(1000);
    return (m_machine.ReadRegister<u16>(0x0C00'500A) & DSP::INT_DSP) != 0;
  };
  // The ROM's mail is still waiting in front of this one, so its interrupt must hold off until
  // that mail has been read.
  m_dsp.GetMailQueue().PushMail(MAIL_UCODE_SYNC, Interrupt::Yes);
  EXPECT_FALSE(is_interrupting());
  EXPECT_EQ(m_dsp.ReadMailBoxLow(false), 0xFEED);
  EXPECT_TRUE(is_interrupting());
  EXPECT_EQ(Send({}), Mails{MAIL_UCODE_SYNC});
  // With the queue empty, the mailbox still answers, but with its top bit clear.
  EXPECT_EQ(m_dsp.ReadMailBoxHigh(false), 0x5CD1);
}

TEST_F(DSPFramework, EachFamilyAnswersItsMails)
{
  constexpr u32 READY = MAIL_UCODE_READY, SYNC = MAIL_UCODE_SYNC, DONE = MAIL_UCODE_DONE;
  constexpr u32 ZELDA = 0x8684'0740, HELLO = 0xF355'1111, LIGHT = 0x6BA3'B3EA, OUT = 0x20'0000;
  // In the Zelda scripts a small number announces how many mails the next command has, as 5 before
  // 0x8100 and its four parameters; the light version takes commands without it. An answer repeats
  // the command's upper half after 0xF355. In the case that holds commands back, 0x8000 is sent
  // before the frames have finished, yet its answer comes after the frame end.
  const struct
  {
    const char* name;
    u32 crc;
    Mails sent, greeting, replies;
  } scripts[] = {
      {"ROM refuses", CRC_ROM, {0x8123'4567}, {ROM_READY}, {0xFEEE'4567}},
      {"ROM drops a parameter", CRC_ROM, {0x80F3'0000, 1, 2}, {ROM_READY}, {0xFEEE'0002}},
      {"ROM boots nothing", CRC_ROM, {5, 0x80F3'D001, 0}, {ROM_READY}, {ROM_READY}},
      {"INIT", CRC_INIT, {1}, {0x8054'4348}, {}},
      {"CARD", CARD, {0xFF00'0000}, {READY}, {ROM_READY}},
      {"GBA", 0xDD7E'72D5, {7, 0xABBA'0000, 0x8010'0000, 7}, {READY}, {DONE}},
      {"AX resumes",
       AX,
       {7, 0xBABE'0001, IMAGE, 0xCDD1'0007, 0},
       {READY},
       {MAIL_UCODE_YIELDED, MAIL_UCODE_RESUMED}},
      {"AX resets", AX, {0xBABE'0001, IMAGE, TASK_RESET_TO_ROM}, {READY}, {ROM_READY}},
      {"AESnd", 0x2E5E'4100, {0xFACE'0080, 0xFACE'DEAD, 7, 0xFACE'DEAD}, {READY}, {DONE}},
      {"ASnd", 0x373A'950E, {0x1234'0888, 7, 0x999}, {READY}, {0x2264'0000, SYNC, DONE}},
      {"old ASnd cannot end", 0x8D69'A19B, {0x999}, {READY}, {SYNC}},
      {"Zelda acknowledges", ZELDA, {1, 0x8312'0000}, {READY, HELLO}, {SYNC, 0xF355'8312}},
      {"Zelda halts", ZELDA, {1, 0x8500'0000, 1, 0x8000'0000}, {READY, HELLO}, {}},
      {"Zelda survives a non-command",
       ZELDA,
       {1, 7, 1, 0x8000'0000},
       {READY, HELLO},
       {SYNC, 0xF355'8000}},
      {"Zelda holds commands back until its frames are done",
       ZELDA,
       {5, 0x8100'0020, 0, 0, 0, OUT, 3, 0x8202'1000, OUT, OUT, 1, 0x8000'0000, 0, 0, 0, 0x1'0000,
        0, 0x1'0000, TASK_CONTINUE},
       {READY, HELLO},
       {SYNC, 0xF355'8100, SYNC, 0xF355'FF00, SYNC, 0xF355'FF01, MAIL_UCODE_FRAME_END, SYNC,
        0xF355'8000}},
      {"Zelda with two sync mails and many voices",
       0x267F'D05A,
       {5, 0x8100'FFFF, 0, 0, 0, OUT, 3, 0x8201'1000, OUT, OUT, 0, 0, 0},
       {READY, HELLO},
       {SYNC, 0xF355'8100, SYNC, 0xF355'FF00, MAIL_UCODE_FRAME_END}},
      {"light Zelda",
       LIGHT,
       {0x8100'0000, 0, 0, 0, OUT, 0x8201'1000, OUT, OUT, 0, 0x8000'0000},
       {0x8888'1111},
       {0x8000'0064, 0x8000'0062, 0x8000'0062}},
  };
  for (const auto& script : scripts)
  {
    // A command list of one word that ends at once, for the AX scripts that point to IMAGE with
    // length 1.
    Put(IMAGE, {0x0F});
    EXPECT_EQ(Boot(script.crc), script.greeting) << script.name;
    EXPECT_EQ(Send(script.sent), script.replies) << script.name;
  }
}

TEST_F(DSPFramework, BootedUCodesAreDumpedWithTheirDisassembly)
{
  // Created before anything is dumped, so that the dump folder lies inside it.
  const Support::ScratchUserFolder user;
  SetVolatileSetting(Config::DSP::DumpUCode, true);
  Boot(CRC_ROM);
  const Mails boot = BootMails(m_memory, CARD);
  // The ROM takes each parameter as a pair of mails, a key and then its value; the last pair
  // starts the image.
  Send({0x80F3'A001, boot[3], 0x80F3'A002, boot[4], 0x80F3'C002, 0, 0x80F3'D001, 0});
  // Switched off again so that later boots do not write dumps.
  SetVolatileSetting(Config::DSP::DumpUCode, false);

  // The file is named after the checksum, which also confirms that the image from BootMails hashes
  // to CARD.
  const std::string base = File::GetUserPath(UserPathIndex::DumpDSPDir) + "DSP_UC_65D6CC6F";
  EXPECT_EQ(File::GetSize(base + ".bin"), 32u);
  std::string text;
  ASSERT_TRUE(File::ReadFileToString(base + ".txt", text));
  EXPECT_TRUE(text.starts_with("0000 ")) << text;
}

TEST_F(DSPFramework, AParkedUCodeComesBackEvenThroughASaveState)
{
  Boot(AX);
  Put(IMAGE, {0x0F});
  Send({0xBABE'0001, IMAGE, TASK_NEW_UCODE});
  EXPECT_EQ(Send(BootMails(m_memory, 0x373A'950E)), Mails{MAIL_UCODE_READY});

  const std::vector<u8> state = Support::Save(m_dsp);
  // Throws away both the running ucode and the parked one, so what follows can come only from the
  // state.
  m_dsp.Initialize(false, false);
  ASSERT_TRUE(Support::Load(m_dsp, state));

  Send({TASK_NEW_UCODE});
  // This checksum belongs to the parked AX, so it is taken up again instead of started: there is
  // no greeting, and the resume mail appears only after the updates below.
  EXPECT_EQ(Send(BootMails(m_memory, AX)), Mails{});
  m_dsp.Update(0);
  m_dsp.Update(0);
  EXPECT_EQ(Send({}), Mails{MAIL_UCODE_RESUMED});
}

TEST_F(DSPFramework, DamagedStatesAreRefused)
{
  Boot(0x8684'0740);
  const std::vector<u8> state = Support::Save(m_dsp);
  // A byte offset of 812 into the state, added up from the sizes of what is saved before it. A
  // change to the layout of the saved state has to be followed here.
  constexpr size_t RING_READ = 27 + 16 + 512 + 1 + 256;
  const std::pair<size_t, u8> damages[] = {{0, 0}, {RING_READ, 64}, {state.size() - 6, 0x7F}};
  for (const auto& [offset, value] : damages)
  {
    std::vector<u8> damaged = state;
    damaged[offset] = value;
    EXPECT_FALSE(Support::Load(m_dsp, damaged)) << offset;
  }
  // The intact state must still load after the three refusals, so the damage was the reason for
  // them.
  EXPECT_TRUE(Support::Load(m_dsp, state));
}

// Saved after the first frame, the whole machine plays the frames after it again to the bit: what
// each family keeps to itself, such as the last volumes of its ramps or the place in its reverb's
// ring, is in the state.
TEST_F(DSPFramework, AStateSavedMidStreamContinuesBitForBit)
{
  static constexpr u32 LIST = 0x10'0000, VOICE = 0x11'0000, INPUT = 0x12'0000;
  static constexpr u32 OUTPUT = 0x13'0000, TABLES = 0x14'0000, REVERBS = 0x14'1000;
  static constexpr u32 RING = 0x15'0000, ZEROS = 0x16'0000;
  static constexpr u16 OUTPUT_HIGH = OUTPUT >> 16, ZEROS_HIGH = ZEROS >> 16, RIGHT = 0x1000;
  static constexpr u32 CAPTURED_BYTES = 0x2000;
  // The default seed gives the same noise on each run.
  std::generate_n(m_aram, 0x1'0000, std::minstd_rand());

  const auto looping_adpcm_voice = [this] {
    AXParameterBlock voice{.converter = AXConverter::Linear, .mixer_control = 0x0B, .running = 1};
    voice.volumes.fill({0x3000, 1});
    voice.envelope = {0x7000, 0};
    voice.source = {.looping = 1, .loop_address = {0, 0x102}, .end_address = {0, 0x40F}};
    // The ratio is about 1.14, so a frame of 160 samples takes about 182 from the source, or some
    // 208 nibbles with the headers. The end at 0x40F is 269 nibbles away, so the voice loops in
    // the second frame, after the state was saved.
    voice.source.current_address.Set(0x302);
    voice.source.coefficients.fill(900);
    voice.source.ratio.Set(0x1'2345);
    voice.low_pass_enabled = 1;
    voice.low_pass = {0, 0x4000, 0x4000};
    constexpr WordRun LAYOUT[] = {{0, 0, 122}};
    WriteRecord(m_memory, VOICE, LAYOUT, voice);
    // Eleven words, which must match the length in the lower half of 0xBABE'000B; the AXWii list
    // has sixteen, for 0xBABE'0010.
    Put(LIST, {0, ZEROS_HIGH, 0, 2, VOICE >> 16, 0, 3, 6, OUTPUT_HIGH, 0, 0x0F});
  };
  const auto echoing_zelda_voice = [this] {
    for (u32 phase = 0; phase < 64; ++phase)
    {
      Put(TABLES + 8 * phase, {0x4000});
      Put(TABLES + 512 + 2 * phase, {u16(4 * phase)});
    }
    Put(TABLES + 1024 + 2 * 127, {0x4000});
    Put(REVERBS, {4, 3, RING >> 16, 0, 0x0D60, 0x8000});
    // The 5 counts the command and its four addresses. This is sent once, in set_up, while the
    // frame's mails are sent again for each frame.
    Send({5, 0x8100'0001, VOICE, TABLES, ZEROS, REVERBS});
    PutRecord(
        VOICE,
        {{0, 1}, {2, 0x1000}, {4, 1}, {6, 1}, {8, 0x0DC0}, {9, 0x4000}, {10, 0x4000}, {51, 400}});
  };
  const struct
  {
    const char* name;
    u32 crc;
    std::function<void()> set_up;
    Mails frame;
  } families[] = {
      {"AX", AX, looping_adpcm_voice, {0xBABE'000B, LIST, TASK_CONTINUE}},
      {"AXWii",
       0x3471'12BA,
       [this] {
         Put(INPUT, std::vector<s32>(288, 0x4000));
         Put(LIST, {0, ZEROS_HIGH, 0, 7, 0x2000, 0, 0, INPUT >> 16, 0, 0x0B, 0x3000, 0x15, 0,
                    OUTPUT_HIGH, 0, 0x0E});
       },
       {0xBABE'0010, LIST, TASK_CONTINUE}},
      {"Zelda",
       0x8684'0740,
       echoing_zelda_voice,
       {3, 0x8201'4000, OUTPUT, OUTPUT + RIGHT, 0, 0x8000, TASK_CONTINUE}},
      {"AESnd",
       0x84C6'80A9,
       [this] {
         PutRecord(VOICE, {{0, OUTPUT_HIGH},
                           {3, 1},
                           {5, 10},
                           {7, 1},
                           {11, 1},
                           {16, 256},
                           {17, 256},
                           {20, 0x4000},
                           {21, 2}});
       },
       {0xFACE'0080, VOICE, 0xFACE'0010, 0xFACE'0100}},
      {"ASnd",
       0x373A'950E,
       [this] {
         Put<u32>(VOICE, {OUTPUT, 0, 0x1'0100, 0, 0, 44100, 0, 0, 0, INPUT, INPUT + 128,
                          0x0100'0100, 0, 1, 2, 3});
       },
       {0x123, VOICE, 0x111, 0x666}},
  };
  for (const auto& family : families)
  {
    SCOPED_TRACE(family.name);
    Boot(family.crc);
    family.set_up();
    Send(family.frame);
    // Taken after one frame, so that ramps, filters and echoes are already under way and hold
    // values that a fresh boot would not have.
    const std::vector<u8> state = State::SaveToBuffer(m_machine.GetSystem());

    const auto play = [&] {
      std::vector<std::pair<Mails, Words>> frames;
      for (int i = 0; i < 4; ++i)
      {
        const Mails replies = Send(family.frame);
        frames.emplace_back(replies, Get<u16>(OUTPUT, CAPTURED_BYTES / 2));
      }
      return frames;
    };
    const auto expected = play();
    // Guards against comparing silence with silence.
    EXPECT_NE(expected.back().second, Words(CAPTURED_BYTES / 2)) << "nothing was played";

    // Replaces the ucode and clears the output, so an equal result cannot be left over from the
    // first playing.
    Boot(CRC_ROM);
    Put(OUTPUT, Words(CAPTURED_BYTES / 2));
    ASSERT_TRUE(State::LoadFromBuffer(m_machine.GetSystem(), state));
    EXPECT_EQ(play(), expected);
  }
}

// Each family's blocks and outputs placed across the end of main memory: nothing of them is read or
// written, and the ucode goes on as if the blocks were empty.
TEST_F(DSPFramework, RangesPastTheEndOfMemoryAreLeftAlone)
{
  constexpr u32 LIST = 0x10'0000, TABLES = 0x12'0000, ZEROS = 0x16'0000;
  // The last 64 bytes before main memory ends at 0x0180'0000. The blocks and outputs placed here
  // are longer than that and run across the end.
  constexpr u32 NEAR_END = 0x017F'FFC0;
  constexpr u16 HIGH = NEAR_END >> 16, LOW = u16(NEAR_END);
  constexpr size_t NEAR_END_BYTES = 0x40;
  const Support::AlertCapture alerts;
  const struct
  {
    const char* name;
    u32 crc;
    Mails sent, replies;
    Words list;
  } families[] = {
      {"AX",
       AX,
       {0xBABE'000B, LIST, TASK_CONTINUE},
       {MAIL_UCODE_YIELDED},
       {0, ZEROS >> 16, 0, 2, HIGH, LOW, 3, 6, HIGH, LOW, 0x0F}},
      {"AXWii",
       0x3471'12BA,
       {0xBABE'0004, LIST, TASK_CONTINUE},
       {MAIL_UCODE_YIELDED},
       {4, HIGH, LOW, 0x0E}},
      {"Zelda",
       0x8684'0740,
       {5, 0x8100'0001, NEAR_END, TABLES, ZEROS, NEAR_END, 3, 0x8201'4000, NEAR_END, NEAR_END, 0,
        0x8000},
       {MAIL_UCODE_SYNC, 0xF355'8100, MAIL_UCODE_SYNC, 0xF355'FF00, MAIL_UCODE_FRAME_END},
       {}},
      {"AESnd",
       0x84C6'80A9,
       {0xFACE'0080, NEAR_END, 0xFACE'0010, 0xFACE'0100},
       {MAIL_UCODE_SYNC, MAIL_UCODE_SYNC},
       {}},
      {"ASnd",
       0x373A'950E,
       {0x123, NEAR_END, 0x111, 0x666},
       {MAIL_UCODE_SYNC, MAIL_UCODE_SYNC},
       {}},
  };
  const std::vector<u8> marker(NEAR_END_BYTES, 0x5A);
  for (const auto& family : families)
  {
    SCOPED_TRACE(family.name);
    Put(LIST, family.list);
    // Written again for each family, so a changed byte is blamed on the family that changed it.
    Put<u8>(NEAR_END, marker);
    Boot(family.crc);
    // The replies are those of a normal run, so a block that is skipped must not hold up the
    // conversation.
    EXPECT_EQ(Send(family.sent), family.replies);
    EXPECT_EQ(Get<u8>(NEAR_END, marker.size()), marker);
  }
}

// The noise is mostly small words, so that opcodes are valid and addresses lead back into it.
TEST_F(DSPFramework, NonsenseNeverCrashesOrHangs)
{
  Support::AlertCapture alerts;
  std::mt19937 random(1);
  const auto word = [&]() -> u16 {
    // Seven words in eight are small, below 3 or below 20 with equal chance; the rest span all 16
    // bits.
    return random() % 8 ? random() % (random() % 2 ? 3 : 20) : random();
  };
  // Below 0x2'0000, while the noise fills 0x3'0000 bytes, so at least 0x1'0000 bytes of noise
  // follow each address.
  const auto address = [&]() -> u32 { return random() % 0x2'0000; };
  std::generate_n(m_aram, 0x1'0000, std::ref(random));

  for (const u32 crc : {AX, 0x4E8A'8B21u, 0xFA45'0138u, 0x3471'12BAu, 0x0083'66AFu, 0x373A'950Eu,
                        0x8684'0740u, 0x24B2'2038u, 0xDD7E'72D5u, CRC_ROM})
  {
    Words noise(0x1'8000);
    for (int round = 0; round < 40; ++round)
    {
      std::ranges::generate(noise, word);
      Put(0, noise);
      // Each ucode gets all the phrases, including those in another family's protocol.
      const Mails phrases[] = {
          {0xBABE'0000 | word(), address() & ~1, TASK_CONTINUE},
          {0xFACE'0080, address(), 0xFACE'0010, 0xFACE'0100, 0x123, address(), 0x111, 0x666},
          {5, 0x8100'0040, address() & ~1, address(), address(), address(), 3, 0x8201'1000,
           address(), u32(random()), 0, 0xF'FFFF},
          {0x8100'0040, address() & ~1, address(), address(), address(), 0x8201'1000, 0, 0, 0},
          {u32(random()), word(), u32(random()), 0xABBA'0000, address()},
      };
      for (const Mails& phrase : phrases)
      {
        // A new boot for each phrase, because the one before may have left the ucode halted or
        // waiting for more mails.
        Boot(crc);
        Send(phrase);
      }
      alerts.Clear();
    }
    // The ROM must still greet after a reset, which shows that the machine survived the noise in
    // working order.
    m_dsp.WriteControlRegister(DSP::Control::INIT | DSP::Control::RESET);
    EXPECT_EQ(Send({}), Mails{ROM_READY});
  }
}
}  // namespace
