#include "Common/MemArena.h"

#include <string>
#include <utility>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "Common/Memory/PlaceholderList.h"
#include "Common/OnDemandMemoryRegion.h"
#include "Support/HostAccess.h"
#include "Support/LogCapture.h"

using Support::GetHostAccess;
using Support::HostAccess;

namespace
{
// A multiple of every host's granularity.
constexpr size_t UNIT = 0x10000;

TEST(MemArena, ViewsShareTheSegmentAndLeaveHolesBehind)
{
  MemArena arena;
  arena.CreateSharedSegment(4 * UNIT, "arena-test");
  u8* plain = arena.MapFileView(UNIT, 2 * UNIT);
  u8* base = arena.ReserveRegion(size_t{1} << 33);
  ASSERT_TRUE(plain && base);

  u8* writable = base + (size_t{1} << 32);
  u8* read_only = writable + UNIT;
  for (u8 round = 1; round <= 2; ++round)
  {
    ASSERT_EQ(arena.MapView(2 * UNIT, UNIT, writable, true), writable);
    ASSERT_EQ(arena.MapView(2 * UNIT, UNIT, read_only, false), read_only);
    writable[5] = round;
    EXPECT_EQ(plain[UNIT + 5], round);
    EXPECT_EQ(read_only[5], round);

    EXPECT_EQ(GetHostAccess(writable - 1), HostAccess::None);
    EXPECT_EQ(GetHostAccess(read_only), HostAccess::Read);
    EXPECT_TRUE(arena.ChangeProtection(read_only, UNIT, true));
    EXPECT_EQ(GetHostAccess(read_only), HostAccess::ReadWrite);

    arena.UnmapView(writable, UNIT);
    arena.UnmapView(read_only, UNIT);
    EXPECT_EQ(GetHostAccess(writable), HostAccess::None);
    EXPECT_EQ(GetHostAccess(read_only), HostAccess::None);
  }
  arena.ReleaseRegion();
  arena.UnmapFileView(plain, 2 * UNIT);
}

TEST(MemArena, SegmentsOfOneNameAreSeparate)
{
  MemArena first, second;
  EXPECT_EQ(first.MapFileView(0, UNIT), nullptr) << "there is no segment yet";
  first.CreateSharedSegment(UNIT, "arena-test");
  second.CreateSharedSegment(UNIT, "arena-test");
  u8* a = first.MapFileView(0, UNIT);
  u8* b = second.MapFileView(0, UNIT);
  *a = 1;
  EXPECT_EQ(*b, 0);
  first.UnmapFileView(a, UNIT);
  second.UnmapFileView(b, UNIT);
}

TEST(OnDemandMemoryRegion, ReadsAsZerosUntilWrittenAndAfterClearing)
{
  constexpr size_t BLOCK = OnDemandMemoryRegion::BLOCK_BYTES;
  OnDemandMemoryRegion region;
  EXPECT_EQ(region.Create(0), nullptr);

  // The region needs placeholders on Windows, and these also make views as fine as pages.
  u8* memory = region.Create(3 * BLOCK + 1);
  ASSERT_EQ(memory != nullptr, MemArena().GetAllocationGranularity() < UNIT);
  if (!memory)
    return;

  EXPECT_EQ(memory[4 * BLOCK - 1], 0);
  ASSERT_TRUE(region.MakeRangeWritable(2 * BLOCK - 1, 2));
  for (size_t i = 0; i < 4; ++i)
  {
    const bool touched = i == 1 || i == 2;
    EXPECT_EQ(region.IsBlockWritable(i), touched);
    EXPECT_EQ(GetHostAccess(memory + i * BLOCK),
              touched ? HostAccess::ReadWrite : HostAccess::Read);
  }

  memory[2 * BLOCK] = 7;
  region.Clear();
  EXPECT_EQ(memory[2 * BLOCK], 0);
  EXPECT_FALSE(region.IsBlockWritable(2));

  region.Release();
  EXPECT_NE(region.Create(size_t{64} << 30), nullptr);
}

class Placeholders : public testing::Test
{
protected:
  Placeholders() { m_list.Reset(At(10), 100); }

  u8* At(size_t offset) { return m_addresses + offset; }

  PlaceholderList::HostOperation Recorder(const char* name)
  {
    return [this, name](u8* address, size_t size) {
      m_calls += fmt::format("{}({},{}) ", name, address - At(0), size);
      return m_host_works;
    };
  }

  // The host calls since the last time, and then the pieces' sizes with views in brackets.
  std::string Describe()
  {
    std::string text = std::exchange(m_calls, {});
    for (const auto& [start, piece] : m_list.GetPieces())
      text += piece.mapped ? fmt::format("[{}]", piece.size) : fmt::format("<{}>", piece.size);
    return text;
  }

  u8 m_addresses[128];
  std::string m_calls;
  bool m_host_works = true;
  PlaceholderList m_list{Recorder("split"), Recorder("join")};
};

TEST_F(Placeholders, AreSplitAndJoinedOnlyAsNeeded)
{
  const struct
  {
    bool claim;
    size_t start, size;
    const char* result;
  } steps[] = {
      {true, 30, 10, "split(30,10) <20>[10]<70>"},
      {true, 10, 20, "[20][10]<70>"},
      {true, 40, 5, "split(40,5) [20][10][5]<65>"},
      {true, 100, 10, "split(100,10) [20][10][5]<55>[10]"},
      {false, 30, 10, "[20]<10>[5]<55>[10]"},
      {false, 40, 5, "join(30,70) [20]<70>[10]"},
      {false, 10, 20, "join(10,90) <90>[10]"},
      {false, 100, 10, "join(10,100) <100>"},
  };
  for (const auto& step : steps)
  {
    u8* start = At(step.start);
    EXPECT_TRUE(step.claim ? m_list.Claim(start, step.size) : m_list.Rejoin(start, step.size));
    EXPECT_EQ(Describe(), step.result);
  }
}

TEST_F(Placeholders, RefusalsChangeNothing)
{
  ASSERT_TRUE(m_list.Claim(At(30), 10));
  Describe();

  const struct
  {
    size_t start, size;
    const char* message;
  } claims[] = {{9, 1, "Invalid address"},
                {35, 1, "overlaps with existing mapping"},
                {10, 21, "0x15 bytes (0x14 available)"},
                {25, 6, "need 0x15 bytes, but only 0x14 available"}};
  Support::LogCapture log;
  for (const auto& claim : claims)
  {
    EXPECT_FALSE(m_list.Claim(At(claim.start), claim.size));
    EXPECT_TRUE(log.Contains(claim.message)) << claim.message;
  }
  EXPECT_FALSE(m_list.Rejoin(At(30), 9));
  EXPECT_EQ(Describe(), "<20>[10]<70>");

  m_host_works = false;
  EXPECT_FALSE(m_list.Claim(At(50), 1));
  EXPECT_FALSE(m_list.Rejoin(At(30), 10));
  EXPECT_EQ(Describe(), "split(50,1) join(10,100) <20><10><70>");
}
}  // namespace
