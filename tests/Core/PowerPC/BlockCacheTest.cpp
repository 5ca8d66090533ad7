/*
 * Checks the block cache first with hand-made blocks that hold no code, and then through the
 * cached interpreter, by compiling short guest programs and looking at what is found, linked,
 * listed, counted or dropped. A block is found by its address together with the processor's
 * feature flags, so a change of mode hides it. References to blocks last only until these are
 * destroyed, so values needed later are copied first. The last two tests use no processor: they
 * check the record emitter at the end of its window, and the set of free code ranges against a
 * plain model.
 */
#include <filesystem>
#include <map>
#include <random>
#include <sstream>
#include <string_view>

#include <fmt/format.h>

#include "Core/Config/CPUSettings.h"
#include "Core/Config/CpuThreadListeners.h"
#include "Core/CoreTiming.h"
#include "Core/PowerPC/CachedInterpreter/CachedInterpreter.h"
#include "Core/PowerPC/Symbols/PPCSymbolDB.h"
#include "Processor.h"
#include "Support/LogCapture.h"
#include "Support/ScratchFolder.h"

namespace
{
using namespace Support;

// Records where each exit points, as a core that links blocks would patch it.
class LinkingCache final : public JitBlockCache
{
public:
  using JitBlockCache::JitBlockCache;

  // Registers a block without generating code. Its entry is a byte of m_code that no other block
  // gets, so the entry pointer alone identifies it. m_used only grows, so one test can add at most
  // 16 blocks. An exit_target of 0 means no exit.
  JitBlock& Add(u32 address, u32 size, u32 exit_target = 0)
  {
    JitBlock& block = *AllocateBlock(address);
    block.normal_entry = &m_code[m_used++];
    // The exit is keyed by the block's own entry, under which WriteLinkBlock files the target and
    // TargetOf looks it up.
    if (exit_target != 0)
      block.exits.push_back({block.normal_entry, exit_target});
    BlockAnalysis::AnalyzedBlock analyzed;
    analyzed.physical_ranges.Insert(block.physical_address, block.physical_address + size);
    FinalizeBlock(block, true, analyzed, {});
    return block;
  }

  const u8* EntryAt(u32 pc)
  {
    m_jit.m_ppc_state.pc = pc;
    return Dispatch();
  }

  // Indexing the map creates a null entry where there was none, so a block that was never linked
  // reads like one that was unlinked.
  const JitBlock* TargetOf(const JitBlock& block) { return m_targets[block.normal_entry]; }

private:
  void WriteLinkBlock(const JitBlock::Exit& exit, const JitBlock* target) override
  {
    m_targets[exit.exit_code] = target;
  }

  std::array<u8, 16> m_code;
  size_t m_used = 0;
  std::map<const u8*, const JitBlock*> m_targets;
};

class BlockCache : public testing::TestWithParam<const char*>, public Processor
{
protected:
  BlockCache() : Processor("cached", {std::string("Main.Core.LargeEntryPointsMap=") + GetParam()})
  {
    m_cache.Init();
  }

  LinkingCache m_cache{*jit.GetCore()};
};
INSTANTIATE_TEST_SUITE_P(LargeMap, BlockCache, testing::Values("True", "False"));

TEST_P(BlockCache, FindsBlocksByAddressAndMode)
{
  const u8* const first = m_cache.Add(CODE, 4).normal_entry;
  // The addresses are 0x4'0000 bytes, or 0x1'0000 instructions, apart. A table indexed by the low
  // 16 bits of the instruction number gives both the same slot, and the lookup must still tell
  // them apart.
  const u8* const same_slot = m_cache.Add(CODE + 0x4'0000, 4).normal_entry;
  SetMSR(boot_msr & ~MSR_DR);
  EXPECT_EQ(m_cache.EntryAt(CODE), nullptr);
  const u8* const other_mode = m_cache.Add(CODE, 4).normal_entry;
  EXPECT_EQ(m_cache.EntryAt(CODE), other_mode);

  SetMSR(boot_msr);
  EXPECT_EQ(m_cache.EntryAt(CODE), first);
  EXPECT_EQ(m_cache.EntryAt(CODE + 0x4'0000), same_slot);
  m_cache.Clear();
  // This address was the last one looked up, so a fast lookup entry that outlived Clear would show
  // here.
  EXPECT_EQ(m_cache.EntryAt(CODE + 0x4'0000), nullptr);
}

TEST_P(BlockCache, ExitsFollowTheirTargetsLife)
{
  // The target does not exist yet, so this link has to be made when the callee arrives, while the
  // callee's exit back to CODE finds its target waiting. The second round shows that the caller's
  // exit is still remembered after its target was destroyed.
  const JitBlock& caller = m_cache.Add(CODE, 4, CODE + 0x100);
  EXPECT_EQ(m_cache.TargetOf(caller), nullptr);
  for (int life = 0; life < 2; ++life)
  {
    const JitBlock& callee = m_cache.Add(CODE + 0x100, 4, CODE);
    EXPECT_EQ(m_cache.TargetOf(caller), &callee);
    EXPECT_EQ(m_cache.TargetOf(callee), &caller);
    // 0x11F is the last byte of the 32-byte line that starts at 0x100; any address in a line
    // stands for all of it.
    m_cache.InvalidateICacheLine(CODE + 0x11F);
    EXPECT_EQ(m_cache.TargetOf(caller), nullptr);
  }
}

TEST_P(BlockCache, InvalidationDestroysExactlyTheOverlappingBlocks)
{
  constexpr u32 BOUNDARY = 0x8002'0000;
  m_cache.Add(BOUNDARY - 0x20, 0x10);
  m_cache.Add(BOUNDARY - 0x10, 4);
  m_cache.Add(BOUNDARY + 0x2C, 0x400);
  m_cache.Add(BOUNDARY + 0x30, 4);
  // The range runs from -0x10 up to, but not including, +0x30 around BOUNDARY. The first block
  // ends exactly where it starts and the last begins exactly where it ends, so both survive. The
  // 0x400-byte block overlaps it only by its first four bytes, which is enough.
  m_cache.InvalidateICache(BOUNDARY - 0x10, 0x40, false);
  EXPECT_NE(m_cache.EntryAt(BOUNDARY - 0x20), nullptr);
  EXPECT_EQ(m_cache.EntryAt(BOUNDARY - 0x10), nullptr);
  EXPECT_EQ(m_cache.EntryAt(BOUNDARY + 0x2C), nullptr);
  EXPECT_NE(m_cache.EntryAt(BOUNDARY + 0x30), nullptr);

  // The lines at both ends were covered in part, and must still know of their other blocks.
  m_cache.InvalidateICacheLine(BOUNDARY - 0x20);
  m_cache.InvalidateICacheLine(BOUNDARY + 0x30);
  m_cache.InvalidateICacheLine(BOUNDARY + 0x300);
  EXPECT_EQ(m_cache.GetBlockCount(), 0u);
}

class CachedCore : public ProcessorTest
{
protected:
  explicit CachedCore(std::vector<std::string> settings = {}) : ProcessorTest("cached", settings) {}

  JitBlock* Compile(const std::vector<u32>& code)
  {
    machine.LoadCode(CODE, code);
    m_core.Jit(CODE);
    return Block();
  }
  JitBlock* Block() { return m_core.GetBlockCache()->FindBlock(CODE, state.feature_flags); }

  JitBase& m_core = *jit.GetCore();
};

TEST_F(CachedCore, OnlyAStoreIsRecompiledForTheGatherPipe)
{
  Compile({Op(OpId::lwz), Op(OpId::stfs), BLR});
  jit.CompileExceptionCheck(JitInterface::ExceptionCheck::GatherPipeWrite);
  EXPECT_NE(Block(), nullptr);

  // With the pc on the load, the block stayed. On the stfs it is destroyed and the store's address
  // recorded, so that the next compile finds it there.
  state.pc = CODE + 4;
  jit.CompileExceptionCheck(JitInterface::ExceptionCheck::GatherPipeWrite);
  EXPECT_EQ(Block(), nullptr);
  EXPECT_EQ(m_core.js.gatherWriteAddresses, JitState::AddressSet{CODE + 4});

  // New code at the address starts with a clean record. A count of 0 is every line.
  jit.InvalidateICacheLines(CODE + 0x100, 0);
  EXPECT_TRUE(m_core.js.gatherWriteAddresses.empty());
}

TEST_F(CachedCore, CodeIsDroppedWhenASettingOfItsOwnChanges)
{
  const size_t free_bytes = m_core.GetMemoryStats()[0].free_bytes;
  m_core.EraseSingleBlock(*Compile({BLR}));
  EXPECT_EQ(m_core.GetMemoryStats()[0].free_bytes, free_bytes);

  const auto survives = [&](const SettingDef<bool>& setting) {
    Compile({BLR});
    SetVolatileSetting(setting, true);
    RunCpuThreadConfigListeners();
    return Block() != nullptr;
  };
  EXPECT_FALSE(survives(Config::Core::AccurateCPUCache));
  EXPECT_FALSE(m_core.GetSettings().fastmem);
  EXPECT_TRUE(survives(Config::Core::DisableICache));
}

TEST_F(CachedCore, APollingLoopSkipsToTheNextEvent)
{
  state.gpr[4] = DATA;
  // Loads a word, compares it with 0 and branches back 8 bytes while equal. Nothing changes the
  // word, so the loop never ends, and more than nine tenths of the ticks must be skipped as idle.
  machine.LoadCode(CODE,
                   {Op(OpId::lwz, 3, 4), Op(OpId::cmpi, 0, 3), OpImmediate(OpId::bcx, 12, 2, -8)});
  machine.RunTicks(1'000'000);
  EXPECT_GT(system.GetCoreTiming().GetIdleTicks(), 900'000u);
}

// The record that ends a block at a conditional branch counts, tests, links and is watched as the
// interpreter's routine is.
TEST_F(CachedCore, AConditionalBranchEndsItsBlockInOneRecord)
{
  using namespace PowerPC;
  const u32 if_equal = BO_DONT_DECREMENT | BO_BRANCH_IF_TRUE;
  // With BO_DONT_TEST_CONDITION only CTR decides: 2 drops to 1 and branches, 1 drops to 0 and
  // falls through. With if_equal CTR stays 5 and CR bit 2, mask 0x2000'0000, decides. The last two
  // branch only if CTR reaches 0 and CR bit 1, mask 0x4000'0000, is clear.
  const struct
  {
    u32 word;
    u32 ctr, cr, pc, ctr_after, lr_after;
  } cases[] = {
      {OpImmediate(OpId::bcx, BO_DONT_TEST_CONDITION, 0, 0x40), 2, 0, CODE + 0x40, 1, 0},
      {OpImmediate(OpId::bcx, BO_DONT_TEST_CONDITION, 0, 0x40), 1, 0, CODE + 4, 0, 0},
      {OpImmediate(OpId::bcx, if_equal, 2, -0x40) | LK, 5, 0x2000'0000, CODE - 0x40, 5, CODE + 4},
      {OpImmediate(OpId::bcx, if_equal, 2, -0x40) | LK, 5, 0x8000'0000, CODE + 4, 5, 0},
      {OpImmediate(OpId::bcx, BO_BRANCH_IF_CTR_ZERO, 1, 0x40), 1, 0x0000'0000, CODE + 0x40, 0, 0},
      {OpImmediate(OpId::bcx, BO_BRANCH_IF_CTR_ZERO, 1, 0x40), 1, 0x4000'0000, CODE + 4, 0, 0},
  };
  BranchWatch& watch = power_pc.GetBranchWatch();
  watch.Start();
  for (const auto& [word, ctr, cr, pc, ctr_after, lr_after] : cases)
  {
    SCOPED_TRACE(fmt::format("{:08x} ctr={} cr={:08x}", word, ctr, cr));
    std::ostringstream listing;
    EXPECT_EQ(m_core.DisassembleNearCode(*Compile({word}), listing), 1u);
    EXPECT_TRUE(listing.str().starts_with("ConditionalBranch(")) << listing.str();

    state.pc = CODE;
    state.CTR() = ctr;
    state.cr.Set(cr);
    state.LR() = 0;
    m_core.SingleStep();
    EXPECT_EQ(state.pc, pc);
    EXPECT_EQ(state.npc, pc);
    EXPECT_EQ(state.CTR(), ctr_after);
    EXPECT_EQ(state.LR(), lr_after);

    const BranchWatch::Key key{BranchWatch::PackAddresses(CODE, pc), word};
    // Taken and untaken branches are counted apart. A pc of CODE + 4 means that the branch fell
    // through.
    EXPECT_EQ(watch.GetHits(pc != CODE + 4, true), (BranchWatch::HitCounts{{key, 1}}));
    watch.Clear();
    m_core.ClearCache();
  }
}

// Blocks of the longest kind, one starting at each word, fill the code space within a few hundred.
TEST_F(CachedCore, ClearsItsCodeWhenABlockNoLongerFitsAndCompilesItAgain)
{
  const LogCapture log;
  std::vector<u32> code(JitBase::MAX_BLOCK_INSTRUCTIONS, AddImmediate(3, 1));
  code.push_back(Branch(0));
  const JitBlock& first = *Compile(code);
  // Copied now, because the flush below destroys the block.
  const auto size = first.near_end - first.normal_entry;

  u32 address = CODE;
  // CODE's block disappears when the whole cache is flushed, which ends the loop with address at
  // the block that did not fit. The limit of 1024 words keeps the loop finite if no flush comes.
  while (Block() && address < CODE + 1024 * sizeof(u32))
  {
    address += sizeof(u32);
    m_core.Jit(address);
  }
  ASSERT_EQ(Block(), nullptr);
  EXPECT_EQ(log.Count("JIT ran out of space in code region during code generation."), 1u);
  EXPECT_EQ(log.Count("flushing code caches, please report if this happens a lot"), 1u);
  EXPECT_NE(m_core.GetBlockCache()->FindBlock(address, state.feature_flags), nullptr);

  m_core.Jit(CODE);
  ASSERT_NE(Block(), nullptr);
  EXPECT_EQ(Block()->near_end - Block()->normal_entry, size);
}

// Running any of it would be a fault, which the poison reports.
TEST_F(CachedCore, FreeSpaceAndDestroyedBlocksHoldPoison)
{
  m_core.ClearCache();
  const JitBlock& block = *Compile({AddImmediate(3, 1), BLR});
  const u8* const entry = block.normal_entry;
  const u8* const end = block.near_end;
  std::ostringstream free_space;
  EXPECT_EQ(CachedRecords::Disassemble(end, end + 64, free_space), 8u);
  std::string poison;
  for (int record = 0; record < 8; ++record)
    poison += "PoisonCallback()\n";
  EXPECT_EQ(free_space.str(), poison);

  m_core.EraseSingleBlock(block);
  std::ostringstream destroyed;
  CachedRecords::Disassemble(entry, end, destroyed);
  EXPECT_TRUE(destroyed.str().starts_with("PoisonCallback()\n")) << destroyed.str();
}

// A base class, listed before CachedCore, because bases are built in that order: the folder must
// exist when its path goes into the settings, and it outlives the core.
struct PerfMapFolder
{
  ScratchFolder folder;
};

// Profilers that read the map name each block after the function that holds it.
class PerfMappedCore : PerfMapFolder, public CachedCore
{
protected:
  PerfMappedCore() : CachedCore({"Main.Core.PerfMapDir=" + folder.Path()}) {}

  std::string ReadMap() const
  {
    const std::filesystem::directory_iterator file(folder.Path());
    return folder.Read(file->path().filename().string());
  }
  static std::string LineOf(const JitBlock& block, std::string_view name)
  {
    return fmt::format("{} {:x} {}\n", static_cast<const void*>(block.normal_entry),
                       block.near_end - block.normal_entry, name);
  }
};

TEST_F(PerfMappedCore, NamesEachBlockAfterItsFunctionAndPhysicalAddress)
{
  constexpr u32 UNNAMED = CODE + 0x100;
  // The symbol covers 8 bytes, the two instructions at CODE, so the block at UNNAMED is named by
  // its address alone.
  system.GetPPCSymbolDB().AddSymbol(machine.GetGuard(), CODE, 8, "tick", "",
                                    Common::Symbol::Type::Function);
  // Loading more code drops the block, but not its line in the map.
  const std::string named = LineOf(*Compile({AddImmediate(3, 1), BLR}), "JIT_PPC_tick_00004000");
  machine.LoadCode(UNNAMED, {AddImmediate(3, 2), BLR});
  m_core.Jit(UNNAMED);
  const std::string unnamed =
      LineOf(*m_core.GetBlockCache()->FindBlock(UNNAMED, state.feature_flags), "JIT_PPC_00004100");

  EXPECT_EQ(ReadMap(), named + unnamed);
}

class ProfiledCore : public CachedCore
{
protected:
  ProfiledCore()
      : CachedCore({"Main.Interface.DebugModeEnabled=True", "Main.Debug.JitEnableProfiling=True",
                    "Main.Core.MMU=True"})
  {
  }
};

TEST_F(ProfiledCore, ListsAndCountsItsBlocks)
{
  state.gpr[1] = DATA;
  const JitBlock& block = *Compile({AddImmediate(3, 1), Op(OpId::lfs, 0, 1), Branch(-8)});
  std::ostringstream listing;
  EXPECT_EQ(m_core.DisassembleNearCode(block, listing), 6u);
  EXPECT_EQ(listing.str(),
            "StartProfiledBlock()\n"
            "Interpret<write_pc=false>(current_pc=0x80004000, inst=0x38630001)\n"
            "CheckFPU(current_pc=0x80004004, downcount=2)\n"
            "InterpretAndCheckExceptions<write_pc=false>(current_pc=0x80004004, inst=0xc0010000, "
            "downcount=2)\n"
            "Interpret<write_pc= true>(current_pc=0x80004008, inst=0x4bfffff8)\n"
            "EndBlock<profiled=true>(downcount=3, num_load_stores=1, num_fp_inst=1)\n");
  // One size for each listed record, in order, 184 bytes in all. The load gets the larger record
  // that checks for exceptions, and CheckFPU comes before the block's first floating-point
  // instruction.
  EXPECT_EQ(block.near_end - block.near_begin, 16 + 32 + 24 + 48 + 32 + 32);
  EXPECT_EQ(block.source_instructions.size(), 3u);

  // The branch at CODE + 8 goes back to CODE, so both steps run this block: two runs of 3 cycles
  // make 6.
  m_core.SingleStep();
  m_core.SingleStep();
  EXPECT_EQ(std::pair(block.profile->run_count, block.profile->cycles),
            (std::pair<u64, u64>{2, 6}));
}

TEST(CachedInterpreterEmitter, NeverWritesUpToTheEndOfItsWindow)
{
  // Zeroed, so that the space after the first record lists as an unknown callback if the second
  // write leaves it alone. That write would reach the end of the window and must set the failure
  // flag instead.
  std::array<u8, 32> window{};
  CachedInterpreterEmitter emitter(window.data(), window.data() + window.size());
  emitter.Write(CachedRecords::WriteBrokenBlockNPC{0x1234});
  EXPECT_FALSE(emitter.HasWriteFailed());
  emitter.Write(CachedRecords::WriteBrokenBlockNPC{0x5678});
  EXPECT_TRUE(emitter.HasWriteFailed());

  std::ostringstream listing;
  EXPECT_EQ(CachedRecords::Disassemble(window.data(), window.data() + window.size(), listing), 2u);
  EXPECT_EQ(listing.str(),
            "WriteBrokenBlockNPC(current_pc=0x00001234)\nUNKNOWN OR ILLEGAL CALLBACK\n");
}

TEST(CodeRangeSet, AgreesWithAMapOfBytes)
{
  // The model has one byte per address, 1 where it is free. A start of at most 47 and a length of
  // at most 15 keep the end at 62 or below, inside the array. A length of 0 must change nothing.
  std::array<u8, 64> is_free{};
  CodeRangeSet ranges;
  std::mt19937 random(5);
  for (int round = 0; round < 5000; ++round)
  {
    u8* const start = &is_free[random() % 48];
    u8* const end = start + random() % 16;
    const bool frees = random() % 2;
    frees ? ranges.Insert(start, end) : ranges.Erase(start, end);
    std::fill(start, end, frees);

    size_t longest = 0;
    for (size_t run = 0; const u8 byte : is_free)
      longest = std::max(longest, run = byte ? run + 1 : 0);
    ASSERT_EQ(ranges.TotalSize(), size_t(std::ranges::count(is_free, 1)));
    // Runs of equal length may tie, so size and contents are compared, not position. With nothing
    // free, an empty range stands in.
    const CodeRangeSet::Range largest = ranges.Largest().value_or(CodeRangeSet::Range{});
    ASSERT_EQ(largest.Size(), longest);
    ASSERT_EQ(std::count(largest.start, largest.end, 0), 0);
  }
}
}  // namespace
