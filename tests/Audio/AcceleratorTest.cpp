/*
 * Drives the accelerator through a subclass that supplies a small memory and counts its callbacks.
 * A table fixes decoding, gain and end behaviour with hand-worked samples; random tests then
 * require that bulk reads and reads through a view give the same as single reads by byte. For
 * these, one accelerator is set up and copied before its first read, so both start from the same
 * registers and memory. The last tests cover saved registers and raw access.
 */
#include <array>
#include <random>
#include <vector>

#include <gmock/gmock.h>

#include "Common/PointerWrap.h"
#include "Core/DSP/DSPAccelerator.h"

namespace
{
constexpr u32 VIEW_BYTES = DSP::Accelerator::VIEW_BYTES;
// The random tests read the 64 bytes about the boundary of the first two blocks that a view
// covers, from this nibble on.
constexpr u32 WINDOW = 2 * (VIEW_BYTES - 32);

struct TestAccelerator final : DSP::Accelerator
{
  void OnRawReadEnd() override { ++notifications; }
  void OnRawWrite() override { ++notifications; }
  void OnSampleEnd() override { ++notifications; }
  // As audio RAM does, reads wrap.
  u8 ReadMemory(u32 address) override { return memory[address % memory.size()]; }
  void WriteMemory(u32 address, u8 value) override { memory.at(address) = value; }
  const u8* ViewMemory(u32 address, u32 size) override
  {
    const u32 offset = address % memory.size();
    // A view that would run past the end is refused, since a pointer cannot wrap as ReadMemory
    // does.
    return offers_view && offset + size <= memory.size() ? &memory[offset] : nullptr;
  }

  std::array<u8, 2 * VIEW_BYTES> memory = {0x0C, 0x78, 0x10, 0, 0, 0, 0, 0x21, 0x93, 0x10};
  bool offers_view = false;
  int notifications = 0;
};

TEST(Accelerator, DecodesAndEndsEachKindOfSample)
{
  // Addresses count nibbles in ADPCM, bytes or words in the other formats. Exponent 0xC scales
  // nibble 7 to 28672, and -8 to -32768, which clamps to -32767. Reading on from nibble 15 meets
  // the header 0x93 and goes to 18: nibble 1 times 8, plus the previous sample 1, is 9. An
  // ordinary end returns to the start address 4, notifies once, and later reads give 0. An end on
  // a header nibble does not notify, and on its first nibble the address becomes 5.
  const struct
  {
    const char* name;
    u16 format, pred_scale;
    s16 gain;
    u32 current, end;
    std::vector<s16> samples;
    u32 final_address;
    int notifications;
  } cases[] = {
      {"ADPCM clamps symmetrically", 0x00, 0x0C, 0, 2, 31, {28672, -32767, 4096}, 5, 0},
      {"a header changes scale and predictor", 0x00, 0, 0, 14, 31, {2, 1, 9}, 19, 0},
      {"reads halt after the end", 0x00, 0, 0, 2, 3, {7, -8, 0, 0}, 4, 1},
      {"an end at the end of a frame", 0x00, 0, 0, 15, 15, {1, 0}, 4, 1},
      {"an end on a header's first nibble", 0x00, 0, 0, 15, 16, {1}, 5, 0},
      {"an end on a header's second nibble", 0x00, 0, 0, 15, 17, {1}, 4, 0},
      {"bytes", 0x19, 0, 0x100, 7, 31, {0x2100, s16(0x9300)}, 9, 0},
      {"words wrap", 0x0A, 0, 0x7FFF, 0, 31, {s16(0xC77E)}, 1, 0},
      {"the input register, in place", 0x06, 0, 0x800, 3, 31, {77, 77}, 3, 0},
      {"the input register, advancing", 0x0E, 0, 0x800, 3, 31, {77, 77}, 5, 0},
  };
  // Predictor 1 takes the second pair, and 2048 stands for one, so it adds the previous sample
  // whole.
  const std::array<s16, 16> coefficients = {0, 0, 2048, 0};
  for (const auto& test : cases)
  {
    SCOPED_TRACE(test.name);
    TestAccelerator accelerator;
    accelerator.SetSampleFormat(test.format);
    accelerator.SetPredScale(test.pred_scale);
    accelerator.SetGain(test.gain);
    // The gain is 11-bit fixed point for words and for the input register, so 0x800 keeps 77 as it
    // is. For bytes, 0x21 with gain 0x100 gives 0x2100.
    accelerator.SetInputSample(77);
    accelerator.SetStartAddress(4);
    accelerator.SetCurrentAddress(test.current);
    accelerator.SetEndAddress(test.end);
    for (const s16 sample : test.samples)
      EXPECT_EQ(s16(accelerator.ReadSample(coefficients)), sample);
    EXPECT_EQ(accelerator.GetCurrentAddress(), test.final_address);
    EXPECT_EQ(accelerator.notifications, test.notifications);
  }
}

// Mostly ADPCM, with frames, ends and loops falling anywhere in a run, read from memory byte by
// byte and through a view of it.
TEST(Accelerator, ManySamplesAtOnceAreTheSameAsOneByOne)
{
  std::mt19937 random(7);
  const auto address = [&random] { return WINDOW + u32(random() % 128); };
  for (int round = 0; round < 5000; ++round)
  {
    TestAccelerator one_by_one;
    std::ranges::generate(one_by_one.memory, std::ref(random));
    one_by_one.SetSampleFormat(random() % 4 ? 0 : random() % 0x80);
    one_by_one.SetPredScale(u16(random()));
    one_by_one.SetGain(s16(random()));
    one_by_one.SetYn1(s16(random()));
    one_by_one.SetYn2(s16(random()));
    one_by_one.SetStartAddress(address());
    one_by_one.SetEndAddress(address());
    one_by_one.SetCurrentAddress((random() % 4 ? 0 : 0x8000'0000) | address());
    std::array<s16, 16> coefficients;
    std::ranges::generate(coefficients, [&random] { return s16(random()); });
    // Copied before any read, so no view of the other object's memory can come along with it.
    TestAccelerator at_once = one_by_one;
    at_once.offers_view = round % 2 == 0;

    // The run may be empty, which must leave the registers untouched.
    std::vector<s16> expected(random() % 100);
    for (s16& sample : expected)
      sample = s16(one_by_one.ReadSample(coefficients));
    std::vector<s16> samples(expected.size());
    at_once.ReadSamples(samples, coefficients);

    ASSERT_EQ(samples, expected) << round;
    // The registers are compared as well as the samples, because the next read continues from
    // them.
    ASSERT_EQ(at_once.GetCurrentAddress(), one_by_one.GetCurrentAddress()) << round;
    ASSERT_EQ(at_once.GetPredScale(), one_by_one.GetPredScale()) << round;
    ASSERT_EQ(at_once.GetYn1(), one_by_one.GetYn1()) << round;
    ASSERT_EQ(at_once.GetYn2(), one_by_one.GetYn2()) << round;
    ASSERT_EQ(at_once.notifications, one_by_one.notifications) << round;
  }
}

// The accelerator keeps its view of memory from read to read, and what is written meanwhile
// shows through it, in every format and at every block boundary.
TEST(Accelerator, ReadsThroughAViewSeeWhatIsWrittenMeanwhile)
{
  std::mt19937 random(11);
  for (int round = 0; round < 500; ++round)
  {
    TestAccelerator by_byte;
    std::ranges::generate(by_byte.memory, std::ref(random));
    by_byte.SetSampleFormat(round % 3 ? 0 : u16(random() % 0x40));
    by_byte.SetPredScale(u16(random()));
    by_byte.SetEndAddress(WINDOW + 0x7F);
    by_byte.SetCurrentAddress(WINDOW + u32(random() % 128));
    std::array<s16, 16> coefficients;
    std::ranges::generate(coefficients, [&random] { return s16(random()); });
    TestAccelerator viewed = by_byte;
    viewed.offers_view = true;

    for (int read = 0; read < 40; ++read)
    {
      const size_t place = WINDOW / 2 + random() % 64;
      // Written straight into both arrays, without telling the accelerator, so data it had copied
      // ahead of time would show up as a difference. WINDOW counts nibbles, hence the division by
      // two for a byte index.
      by_byte.memory[place] = viewed.memory[place] = u8(random());
      ASSERT_EQ(viewed.ReadSample(coefficients), by_byte.ReadSample(coefficients)) << round;
      ASSERT_EQ(viewed.ReadRaw(), by_byte.ReadRaw()) << round;
    }
    ASSERT_EQ(viewed.GetCurrentAddress(), by_byte.GetCurrentAddress()) << round;
  }
}

// Compiled reads take PRED_SCALE's exponent, as a shift, and pair ready; a loaded state leaves them
// as the loaded register says.
TEST(Accelerator, ALoadedStateKeepsThePartsOfPredScaleInStep)
{
  TestAccelerator saved;
  saved.SetPredScale(0x5B);
  std::vector<u8> buffer(256);
  PointerWrap save(buffer, PointerWrap::Mode::Write);
  saved.DoState(save);

  TestAccelerator loaded;
  // A different value beforehand makes stale parts visible: the shift would still be for exponent
  // 2 and the pair would be 1, where 0x5B needs 0xB and 5.
  loaded.SetPredScale(0x12);
  PointerWrap load(buffer, PointerWrap::Mode::Read);
  loaded.DoState(load);
  const DSP::Accelerator::QuickReadFields fields = loaded.GetQuickReadFields();
  EXPECT_EQ(*fields.pred_scale, 0x5B);
  EXPECT_EQ(*fields.nibble_shift, DSP::Accelerator::NIBBLE_TOP_SHIFT - 0xB);
  EXPECT_EQ(*fields.pair, 5u);
}

TEST(Accelerator, RawAccessWrapsAndNeedsTheWriteBit)
{
  TestAccelerator accelerator;
  accelerator.SetSampleFormat(2);
  accelerator.SetEndAddress(1);
  // Address 0 lacks the top bit, so this write is dropped; the second read below still finds
  // 0x0C78 there.
  accelerator.WriteRaw(0xDEAD);
  accelerator.SetCurrentAddress(0xC000'0001);
  accelerator.WriteRaw(0x1234);
  // The address moved on by one and kept the write bit, while bit 30 was dropped.
  EXPECT_EQ(accelerator.GetCurrentAddress(), 0x8000'0002u);

  accelerator.SetCurrentAddress(1);
  // Word 1 is also the end, so the address returns to the start and the next read gives word 0.
  EXPECT_EQ(accelerator.ReadRaw(), 0x1234);
  EXPECT_EQ(accelerator.ReadRaw(), 0x0C78);
  EXPECT_EQ(accelerator.notifications, 2);
}
}  // namespace
