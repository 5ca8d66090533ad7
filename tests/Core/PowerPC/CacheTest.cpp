#include <memory>
#include <random>

#include "Common/Swap.h"
#include "Core/HW/Memmap.h"
#include "Processor.h"
#include "Support/AlertCapture.h"

namespace
{
using namespace Support;

// Lines this far apart share a set.
constexpr u32 SET_STRIDE = 0x1000;
constexpr u32 LINE = 0x10'0000;

class CacheModel : public ProcessorTest
{
protected:
  u32 CachedRead(u32 address, bool locked = false)
  {
    Common::BigEndian<u32> value;
    m_cache.Read(m_memory, address, &value, sizeof(value), locked);
    return value;
  }
  void CachedWrite(u32 address, Common::BigEndian<u32> value, bool locked = false)
  {
    m_cache.Write(m_memory, address, &value, sizeof(value), locked);
  }

  Memory::MemoryManager& m_memory = system.GetMemory();
  PowerPC::Cache& m_cache = state.dCache;
};

TEST_F(CacheModel, LineOperationsWriteBackAndDropAsNamed)
{
  const struct
  {
    void (PowerPC::Cache::*operation)(Memory::MemoryManager&, u32);
    u32 in_memory;
    bool stays;
  } cases[] = {{&PowerPC::Cache::Store, 2, true},
               {&PowerPC::Cache::Flush, 2, false},
               {&PowerPC::Cache::Invalidate, 1, false}};
  // GCC checks a call through a member pointer on a member reference as if `this` were null.
  PowerPC::Cache& cache = m_cache;
  for (const auto& [operation, in_memory, stays] : cases)
  {
    m_memory.WriteU32(1, LINE);
    CachedWrite(LINE, 2);
    (cache.*operation)(m_memory, LINE + 8);
    EXPECT_EQ(m_memory.ReadU32(LINE), in_memory);
    m_memory.WriteU32(3, LINE);
    EXPECT_EQ(CachedRead(LINE, true), stays ? 2u : 3u);
  }
}

TEST_F(CacheModel, AFullSetGivesUpItsLinesInTreeOrder)
{
  for (u32 way = 0; way < 8; ++way)
    CachedWrite(LINE + way * SET_STRIDE, 1);

  for (u32 next = 8; const u32 way : {0, 4, 2, 6, 1, 5, 3, 7})
  {
    EXPECT_EQ(m_memory.ReadU32(LINE + way * SET_STRIDE), 0u) << way;
    CachedRead(LINE + next++ * SET_STRIDE);
    EXPECT_EQ(m_memory.ReadU32(LINE + way * SET_STRIDE), 1u) << way;
  }
}

TEST_F(CacheModel, IsInvisibleToWhoeverUsesOnlyTheCache)
{
  std::vector<u8> expected(16 * SET_STRIDE);
  std::mt19937 random(9);
  for (int round = 0; round < 20'000; ++round)
  {
    const u32 offset = random() % 15 * SET_STRIDE + random() % 128;
    const bool locked = random() % 4 == 0;
    ASSERT_EQ(CachedRead(LINE + offset, locked), Common::ReadBigEndian<u32>(&expected[offset]));
    const u32 value = random();
    CachedWrite(LINE + offset, value, locked);
    Common::WriteBigEndian<u32>(&expected[offset], value);
  }
  m_cache.FlushAll(m_memory);
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), m_memory.GetRAM() + LINE));
}

TEST_F(CacheModel, IndexesAddressesBeyondTheMemoryThatIsThere)
{
  // The first lies just past the 24 MiB of main memory, where a table sized by the memory ends.
  const AlertCapture bad_ranges;
  for (const u32 address : {0x0180'0000, 0x01FF'FFE0, 0x13FF'FFE0, 0x7FFF'FFE0})
  {
    CachedWrite(address, address);
    EXPECT_EQ(CachedRead(address), address);
    m_cache.Invalidate(m_memory, address);
  }
}

TEST_F(CacheModel, InvalidatingAnInstructionEmptiesItsWholeSet)
{
  for (const u32 address : {LINE, LINE + 32})
  {
    state.iCache.ReadInstruction(m_memory, state, address);
    m_memory.WriteU32(1, address);
  }
  state.iCache.Invalidate(jit, LINE + SET_STRIDE);
  EXPECT_EQ(state.iCache.ReadInstruction(m_memory, state, LINE), 1u);
  EXPECT_EQ(state.iCache.ReadInstruction(m_memory, state, LINE + 32), 0u);
}

// The instruction cache answers repeated fetches from the last line of each set without asking
// the model; what the model would have chosen to evict must stay the same.
TEST_F(CacheModel, FetchesEvictWhatAPlainModelEvicts)
{
  auto reference = std::make_unique<PowerPC::Cache>();
  reference->Init(m_memory);
  std::mt19937 random(7);
  for (int i = 0; i < 20000; ++i)
  {
    // Ten lines in each of two sets, so that the lines of a set keep pushing each other out.
    const u32 address = LINE + random() % 2 * 32 + random() % 10 * SET_STRIDE + random() % 8 * 4;
    if (random() % 4 == 0)
      m_memory.WriteU32(u32(random()), address);
    Common::BigEndian<u32> expected;
    reference->Read(m_memory, address, &expected, sizeof(expected), false);
    ASSERT_EQ(state.iCache.ReadInstruction(m_memory, state, address), u32(expected)) << i;
  }
}

class Fetching : public ProcessorTest
{
protected:
  static constexpr u32 FIRST = 0x4000;
  static constexpr u32 BLOCK = 0x10'0000;
  static constexpr u32 IBAT2U = SPR_IBAT0U + 4;

  // Maps the first 128 KiB of effective addresses to the physical block.
  void MapFirstBlockTo(u32 physical)
  {
    state.spr[IBAT2U] = 0x0000'0002;
    state.spr[IBAT2U + 1] = physical | 0x2;
    system.GetMMU().IBATUpdated();
  }

  u32 Fetch(u32 address) { return system.GetMMU().ReadOpcode(address); }

  Memory::MemoryManager& m_memory = system.GetMemory();
};

TEST_F(Fetching, SeesEachChangeOfTranslationAndOfTheCache)
{
  for (const u32 block : {0u, BLOCK, 2 * BLOCK})
    m_memory.WriteU32(block + 1, block + FIRST);

  MapFirstBlockTo(BLOCK);
  EXPECT_EQ(Fetch(FIRST), BLOCK + 1);
  MapFirstBlockTo(2 * BLOCK);
  EXPECT_EQ(Fetch(FIRST), 2 * BLOCK + 1);

  SetMSR(boot_msr & ~MSR_IR);
  EXPECT_EQ(Fetch(FIRST), 1u);
  SetMSR(boot_msr);
  EXPECT_EQ(Fetch(FIRST), 2 * BLOCK + 1);

  // The cache keeps serving its copy until it is turned off.
  m_memory.WriteU32(3, 2 * BLOCK + FIRST);
  EXPECT_EQ(Fetch(FIRST), 2 * BLOCK + 1);
  state.spr[SPR_HID0] &= ~0x8000u;
  EXPECT_EQ(Fetch(FIRST), 3u);
  EXPECT_EQ(state.Exceptions, 0u);
}

TEST_F(Fetching, RaisesAnInstructionFaultOnceTheMappingIsGone)
{
  MapFirstBlockTo(BLOCK);
  m_memory.WriteU32(5, BLOCK + FIRST);
  EXPECT_EQ(Fetch(FIRST), 5u);

  state.spr[IBAT2U] = 0;
  system.GetMMU().IBATUpdated();
  EXPECT_EQ(Fetch(FIRST), 0u);
  EXPECT_NE(state.Exceptions & EXCEPTION_ISI, 0u);
}
}  // namespace
