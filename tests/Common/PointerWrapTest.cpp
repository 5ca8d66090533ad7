/*
 * Saves sample values with PointerWrap, loads them back and compares the bytes, the targets and
 * the mode the wrapper ends in. Save runs the same Do calls twice, first to measure and then to
 * write into a buffer of exactly the measured size, while Load reads bytes into its targets.
 * Failure is told by the mode: a load that goes wrong leaves Read mode, and a save that lacks room
 * falls back to Measure and goes on counting. Machine bundles many member kinds behind one
 * DoState, and BusyMachine supplies the filled state that round trips, truncated buffers and
 * refused counts are checked against.
 */
#include "Common/PointerWrap.h"

#include <deque>
#include <map>
#include <set>

#include <gmock/gmock.h>

#include "Common/EnumMap.h"
#include "Common/Threading/Flag.h"
#include "Common/Threading/WorkerCrew.h"
#include "Support/AlertCapture.h"

using Mode = PointerWrap::Mode;
using Bytes = std::vector<u8>;

namespace
{
// The u32 is aligned to four, so three padding bytes follow the first member. The encoding test
// fills them with 0xFF and expects zeros in the saved bytes.
struct Padded
{
  u8 small;
  u32 large;
  bool operator==(const Padded&) const = default;
};

// Each default differs from the value BusyMachine gives the same member, so a member that a load
// skips makes the comparison fail. The two optionals cover both directions: one gains a value and
// the other loses its own.
struct Machine
{
  void DoState(PointerWrap& p)
  {
    // The order of the arguments is the order in the saved bytes, for saving and loading alike.
    p.Do(flags, name, ram, records, queue, table, set, pending, absent, by_mode, ratio);
    p.DoMarker("Machine");
  }
  bool operator==(const Machine&) const = default;

  std::array<bool, 2> flags{};
  std::string name = "stale";
  Bytes ram;
  std::vector<Padded> records;
  std::deque<std::pair<u8, std::string>> queue = {{9, "stale"}};
  std::map<u32, Bytes> table = {{9, {}}};
  std::set<s16> set;
  std::optional<u64> pending;
  std::optional<u64> absent = 1;
  Common::EnumMap<u16, Mode::Verify> by_mode{};
  double ratio = 0;
};

Machine BusyMachine()
{
  // Aggregate initialisation follows the order of declaration, so moving a member of Machine means
  // moving its value here too.
  return {{false, true},       "name",       {1, 2, 3}, {{1, 2}, {3, 4}},
          {{1, "a"}, {2, ""}}, {{5, {6}}},   {-1, 7},   8,
          std::nullopt,        {1, 2, 3, 4}, 0.5};
}

Bytes Save(auto&&... values)
{
  PointerWrap measure({}, Mode::Measure);
  measure.Do(values...);
  // The fill is not zero, so a byte that the write pass leaves out shows up as 0xEE in a
  // comparison.
  Bytes bytes(measure.Position(), 0xEE);
  PointerWrap write(bytes, Mode::Write);
  write.Do(values...);
  EXPECT_TRUE(write.IsWriting());
  return bytes;
}

// Taking the bytes by value lets callers pass a braced list or a pair of iterators.
bool Load(Bytes bytes, auto&... values)
{
  PointerWrap read(bytes, Mode::Read);
  read.Do(values...);
  return read.IsReading();
}

TEST(PointerWrap, EncodingsAreFixed)
{
  Padded padded;
  std::memset(&padded, 0xFF, sizeof(padded));
  EXPECT_EQ(Save(padded), (Bytes{0xFF, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(Save(true, u16(0x1234), Common::Flag(true)), (Bytes{1, 0x34, 0x12, 1}));
  EXPECT_EQ(Save(std::string("ab"), Bytes{}), (Bytes{2, 0, 0, 0, 'a', 'b', 0, 0, 0, 0}));
  EXPECT_EQ(Save(std::map<u8, u8>{{9, 1}, {3, 2}}), (Bytes{2, 0, 0, 0, 3, 2, 9, 1}));

  bool flag = false;
  std::map<u8, u8> map;
  // The byte 0x80 loads as true although a save writes 1. The map then announces two entries with
  // the same key 3; the load still succeeds, and the first value, 1, is kept.
  EXPECT_TRUE(Load({0x80, 2, 0, 0, 0, 3, 1, 3, 2}, flag, map));
  EXPECT_EQ(flag, true);
  EXPECT_THAT(map, testing::ElementsAre(std::pair<const u8, u8>(3, 1)));
}

TEST(PointerWrap, LoadsWhatItSavedAndNoTruncationOfIt)
{
  const Bytes state = Save(BusyMachine());
  Machine loaded;
  EXPECT_TRUE(Load(state, loaded));
  EXPECT_TRUE(loaded == BusyMachine());

  // Each proper prefix has to fail, from the empty one up to the state without its last byte. The
  // target is reused, as its contents after a failed load are not looked at.
  for (auto end = state.begin(); end != state.end(); ++end)
    EXPECT_FALSE(Load({state.begin(), end}, loaded)) << end - state.begin();
}

TEST(PointerWrap, AZeroedTargetGetsTheSameBytes)
{
  // Zero pages, pages with a single byte set at either end, and a tail shorter than a page; the
  // larger block is shared out among a crew, so there every later page has both ends set.
  constexpr size_t PAGE = 4096;
  Common::WorkerCrew crew;
  crew.Start(2, "copier");
  for (const size_t pages : {40, 2000})
  {
    Bytes ram(pages * PAGE + 123);
    // This sets the first byte of page 3, and the next line the last byte of page 6. The fill
    // after them covers pages 20 and 21 and runs five bytes into page 22.
    ram[3 * PAGE] = 1;
    ram[7 * PAGE - 1] = 2;
    std::fill(ram.begin() + 20 * PAGE, ram.begin() + 22 * PAGE + 5, u8(3));
    for (size_t page = 40; page < pages; ++page)
      ram[page * PAGE - 1] = ram[page * PAGE] = u8(page);
    ram.back() = 4;
    Bytes small = {0, 5, 0};

    // This buffer starts as zeros, while the one inside Save starts as 0xEE. Equal results show
    // that both routes give the same bytes for the zero pages too.
    Bytes sparse(Save(ram, small).size());
    PointerWrap write = PointerWrap::ToZeroedBuffer(sparse, &crew);
    write.Do(ram, small);
    EXPECT_TRUE(write.IsWriting()) << pages;
    EXPECT_TRUE(sparse == Save(ram, small)) << pages;
  }
}

TEST(PointerWrap, ABlockMadeInPlaceIsSavedAsIfCopied)
{
  // Only some of the block's bytes are made; the others are zeros in any buffer.
  const auto save = [](PointerWrap& p) {
    u8 before = 1;
    u8 after = 2;
    p.Do(before);
    // The span is empty when there is nothing to write into, yet the position still moves on by
    // four, so the byte after the block is counted in its right place.
    if (const std::span<u8> block = p.WriteInPlace(4); !block.empty())
      block[1] = 7, block[3] = 9;
    p.Do(after);
  };
  const Bytes expected = Save(u8(1), std::array<u8, 4>{0, 7, 0, 9}, u8(2));

  // Bytes 0 and 2 of the block are never assigned, so the expected zeros there mean the stale 0xEE
  // has to be cleared by the wrapper.
  Bytes stale(expected.size(), 0xEE);
  PointerWrap plain(stale, Mode::Write);
  save(plain);
  EXPECT_TRUE(plain.IsWriting());
  EXPECT_EQ(stale, expected);

  Bytes zeroed(expected.size());
  PointerWrap sparse = PointerWrap::ToZeroedBuffer(zeroed);
  save(sparse);
  EXPECT_EQ(zeroed, expected);

  PointerWrap measure({}, Mode::Measure);
  save(measure);
  EXPECT_EQ(measure.Position(), expected.size());
  // Six bytes are needed. With room for five the block itself still fits and only the last byte
  // does not, which must also end in Measure mode with the full size counted.
  for (std::size_t size = 0; size < expected.size(); ++size)
  {
    Bytes small(size, 0xEE);
    PointerWrap p(small, Mode::Write);
    save(p);
    EXPECT_TRUE(p.IsMeasuring()) << size;
    EXPECT_EQ(p.Position(), expected.size()) << size;
  }
}

TEST(PointerWrap, ASaveThatDoesNotFitMeasuresAndLeavesTheMachineAlone)
{
  const std::size_t needed = Save(BusyMachine()).size();
  for (std::size_t size = 0; size < needed; ++size)
  {
    Machine machine = BusyMachine();
    Bytes buffer(size);
    PointerWrap p(buffer, Mode::Write);
    p.Do(machine);
    EXPECT_TRUE(p.IsMeasuring());
    // A failed save still yields the size that a second attempt would need.
    EXPECT_EQ(p.Position(), needed);
    EXPECT_TRUE(machine == BusyMachine());
  }
}

TEST(PointerWrap, CountsBeyondTheBufferAreRefusedBeforeAnythingChanges)
{
  const Bytes huge = {0xFF, 0xFF, 0xFF, 0xFF, 1, 2, 3, 4};
  Machine machine = BusyMachine();
  EXPECT_FALSE(Load(huge, machine.name));
  EXPECT_FALSE(Load(huge, machine.ram));
  EXPECT_FALSE(Load(huge, machine.queue));
  EXPECT_FALSE(Load(huge, machine.table));
  // The count of 2 is below the eight bytes that follow, but two records take sixteen, so the
  // check has to allow for the element size.
  EXPECT_FALSE(Load({2, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8}, machine.records));
  EXPECT_TRUE(machine == BusyMachine());
}

TEST(PointerWrap, AValueOutOfRangeEndsTheLoad)
{
  Bytes state = {3, 4, 5};
  u8 good = 0, bad = 0, later = 0;
  PointerWrap p(state, Mode::Read);
  p.DoInRange(good, 0, 3);
  // The limits are inclusive: 3 was accepted just before, while 4 is refused. The target keeps its
  // 0, and the value after it is no longer loaded.
  p.DoInRange(bad, 0, 3);
  p.Do(later);
  EXPECT_EQ(p.GetMode(), Mode::Verify);
  EXPECT_EQ((Bytes{good, bad, later}), (Bytes{3, 0, 0}));

  PointerWrap save(state, Mode::Write);
  // The value is 3 here, beyond the limit of 1, but the range does not end a save.
  save.DoInRange(good, 0, 1);
  EXPECT_TRUE(save.IsWriting());
}

TEST(PointerWrap, AWrongMarkerIsReportedOnce)
{
  const Support::AlertCapture alerts;
  Bytes state = {16, 0, 0, 0, 17, 0, 0, 0};
  PointerWrap p(state, Mode::Read);
  // The stored 16 is not the expected 66, so this call raises the alert and ends the load. The
  // second marker would not match either, but has to stay silent.
  p.DoMarker("DSP");
  p.DoMarker("DVD");
  EXPECT_TRUE(p.IsMeasuring());
  EXPECT_THAT(alerts.Texts(), testing::ElementsAre(
                                  "Error: After \"DSP\", found 16 (0x10) instead of save marker 66 "
                                  "(0x42). Aborting savestate load..."));
}
}  // namespace
