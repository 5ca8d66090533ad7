/*
 * Checks when the core lets translated code run and when it holds it back because the guest's RAM
 * no longer holds the code that was translated. A chunk is verified on first use and the verdict
 * stands until an invalidation touches the chunk, so the tests write code, invalidate, and then
 * ask RunsNatively() or read Stats(). Relocatable modules add a step, as their chunks must first
 * be found at the address where the game has loaded them. The last test needs no machine and
 * covers the comparison with the boot executable.
 */
#include <fmt/format.h>
#include <gmock/gmock.h>

#include "Common/Swap.h"
#include "Core/HW/Memmap.h"
#include "Core/PowerPC/StaticRecomp/BootImage.h"
#include "ScriptedModule.h"
#include "Support/LogCapture.h"

namespace
{
using namespace Support;
using Guard = ScriptedModule;

// Like a real instruction cache, the core goes on with the old code until it is told of a change,
// in both directions: a patched chunk still runs natively, and a restored one still stays out.
// Each round ends with the chunk restored and verified, so that the next kind of invalidation
// starts from the same state.
TEST_F(Guard, AChangedChunkStaysOutUntilItIsRestoredAndInvalidated)
{
  constexpr u32 PATCHED = CODE + CHUNK + 0x40;
  Boot();
  JitInterface& jit = System().GetJitInterface();
  const std::pair<const char*, std::function<void()>> invalidations[] = {
      {"one line", [&] { jit.InvalidateICacheLine(PATCHED); }},
      {"a range from the chunk before", [&] { jit.InvalidateICache(CODE, CHUNK + 1, false); }},
      {"a flush of the instruction cache", [&] { State().iCache.Reset(jit); }},
      {"a loaded state", [&] { jit.ClearCache(machine->GetGuard()); }},
      {"a physical address",
       [&] {
         // With instruction translation switched off, 0x80004140 has to be named by its physical
         // address, 0x00004140. The second flip restores msr for the checks that follow.
         State().msr.hex ^= MSR_IR;
         jit.InvalidateICacheLine(PATCHED & 0x0FFF'FFFF);
         State().msr.hex ^= MSR_IR;
       }},
  };

  ASSERT_TRUE(RunsNatively(CODE + CHUNK));
  for (const auto& [name, invalidate] : invalidations)
  {
    SCOPED_TRACE(name);
    Write(PATCHED, BLR);
    EXPECT_TRUE(RunsNatively(CODE + CHUNK));
    invalidate();
    EXPECT_FALSE(RunsNatively(CODE + CHUNK));
    EXPECT_TRUE(RunsNatively(CODE + 2 * CHUNK));
    EXPECT_EQ(Stats().failed_chunks, 1u);

    Write(PATCHED, Branch(0));
    EXPECT_FALSE(RunsNatively(CODE + CHUNK));
    invalidate();
    // The count is of chunks that are out at present, not a running total: the invalidation alone
    // takes it back to 0, before the chunk has run again.
    EXPECT_EQ(Stats().failed_chunks, 0u);
    EXPECT_TRUE(RunsNatively(CODE + CHUNK));
  }
}

// A burst stays in the chunk that it has found verified, but not once that chunk has lost it.
TEST_F(Guard, ABurstLeavesTheChunkThatItsOwnDispatchHasChangedAndInvalidated)
{
  constexpr u32 PATCHED = CODE + 0x40;
  Boot();
  script = [&](CPUState& state) {
    // The first dispatch shows that the burst goes on in a verified chunk. The second takes the
    // verification away, and no third may follow, although the script has left pc alone.
    if (dispatched.size() == 2)
    {
      Write(PATCHED, BLR);
      System().GetJitInterface().InvalidateICacheLine(PATCHED);
    }
    state.cycles -= CYCLES;
  };
  EXPECT_TRUE(RunsNatively(CODE));
  EXPECT_EQ(dispatched.size(), 2u);
  EXPECT_EQ(Stats().failed_chunks, 1u);
}

TEST_F(Guard, AnInvalidationResetsOnlyTheChunksThatItTouches)
{
  Boot();
  for (const StaticRecompRange& chunk : CHUNKS)
    ASSERT_TRUE(RunsNatively(chunk.start));

  const u64 before = Stats().reverify_events;
  System().GetJitInterface().InvalidateICache(CODE + CHUNK, CHUNK, false);
  EXPECT_EQ(Stats().reverify_events - before, 1u);
  // The range covers three chunks but adds only two events, since the middle one has been waiting
  // for verification since the call before: 1 + 2 = 3.
  System().GetJitInterface().InvalidateICache(CODE, 3 * CHUNK, false);
  EXPECT_EQ(Stats().reverify_events - before, 3u);
}

TEST_F(Guard, AChunkLoadedPastTheEndOfRAMFailsAtEveryVerification)
{
  // A section of half a chunk, which the game's loader has put in the last bytes of RAM.
  constexpr u32 TRANSLATED = CODE + 2 * CHUNK;
  constexpr u32 HEADER = 0x8010'0000;
  static constexpr StaticRecompRelSection SECTION = {77, 1, TRANSLATED, CHUNK / 2};
  static constexpr StaticRecompRelModule REL = {77, 3, 2, 64, 0x1000, 0, &SECTION, 1};
  record.rel_modules = &REL;
  record.rel_module_count = 1;
  Boot();
  // The section itself just fits, but its chunk is twice as long and so would reach CHUNK / 2
  // bytes past the end of RAM.
  const u32 loaded = CACHED_MEM1_BASE + System().GetMemory().GetRamSize() - CHUNK / 2;
  // The header repeats what REL says of the module: id 77, two sections, their table at offset 64,
  // version 3. In the table, section 0 is empty and section 1 is the loaded code.
  machine->LoadCode(HEADER, {77, 0, 0, 2, 64, 0, 0, 3});
  machine->LoadCode(HEADER + 64, {0, 0, loaded | 1, CHUNK / 2});
  ASSERT_TRUE(RunsNatively(CODE));

  const LogCapture log(Common::Log::LogType::PowerPC);
  for (int verification = 1; verification <= 2; ++verification)
  {
    // Asking for the address is what brings on the verification. The message names the translated
    // range, not the loaded one, and comes once for each time the chunk is verified.
    EXPECT_FALSE(g_static_recomp_core->ClaimsAddress(loaded + 8));
    EXPECT_EQ(Stats().failed_chunks, 1u);
    EXPECT_EQ(log.Count(fmt::format("StaticRecomp: chunk [0x{:08X},0x{:08X}) outside guest RAM",
                                    TRANSLATED, TRANSLATED + CHUNK)),
              std::size_t(verification));
    System().GetJitInterface().InvalidateICache(loaded, 4, false);
  }
}

TEST_F(Guard, NamesTheChunksThatModsTouchAtLoad)
{
  hooks.Add(CODE + CHUNK + 8, [](CPUState&) { return false; });
  // A source may answer for a whole chunk at once. With that predicate cleared, the core has to
  // ask word by word, and both ways must name the one chunk that holds the hook at 0x80004108,
  // once.
  const std::pair<const char*, std::function<void(StaticRecompModuleSource&)>> sources[] = {
      {"asked of the chunk", {}},
      {"asked of each word", [](StaticRecompModuleSource& source) { source.chunk_predicate = {}; }},
  };
  for (const auto& [name, adjust] : sources)
  {
    testing::internal::CaptureStderr();
    Boot({}, adjust);
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_THAT(errors, testing::HasSubstr("[staticrecomp] mod fallback: chunk "
                                           "[0x80004100,0x80004200)\n"))
        << name;
    EXPECT_EQ(errors.find("mod fallback"), errors.rfind("mod fallback")) << name;
    Stop();
  }
}

TEST_F(Guard, ARelocatedModuleIsFoundWhereTheGameHasLoadedIt)
{
  constexpr u32 TRANSLATED = CODE + 2 * CHUNK;
  constexpr u32 HEADER = 0x8010'0000;
  constexpr u32 LOADED = HEADER + 0x200;
  static constexpr StaticRecompRelSection SECTION = {77, 1, TRANSLATED, CHUNK};
  static constexpr StaticRecompRelModule REL = {77, 3, 2, 64, 0x1000, 0, &SECTION, 1};
  record.rel_modules = &REL;
  record.rel_module_count = 1;
  Boot();
  EXPECT_FALSE(RunsNatively(TRANSLATED));

  machine->LoadCode(LOADED, std::vector(CHUNK / sizeof(u32), Branch(0)));
  machine->LoadCode(HEADER, {77, 0, 0, 2, 64, 0, 0, 3});
  // Relative to the header, physical and effective, each with the bit that marks code.
  for (const u32 offset : {0x201u, 0x0010'0201u, LOADED | 1})
  {
    machine->LoadCode(HEADER + 64, {0, 0, offset, CHUNK});
    EXPECT_FALSE(RunsNatively(TRANSLATED));
    ASSERT_TRUE(RunsNatively(LOADED + 8));
    // The module is entered at the address it was translated for, while the guest's pc keeps the
    // address where the code lies.
    EXPECT_EQ(dispatched.back(), TRANSLATED + 8);
    EXPECT_EQ(State().pc, LOADED + 8);
    EXPECT_EQ(Stats().rel_rescans, 1u);
  }
}
// A changed zero byte is data only where its whole word was zero: elsewhere it may be the immediate
// of an instruction, whose new value the translated code would not have.
TEST(BootImage, OnlyWordsThatTheExecutableLeavesZeroMayChange)
{
  constexpr u32 SECTION = 0x8000'3100;
  constexpr u32 LOAD_ZERO = 0x3860'0000;
  // A minimal DOL: text section 0 has its file offset at 0x00, its load address at 0x48 and its
  // size at 0x90. Its 0x20 bytes hold an instruction in word 0, zeros in word 1, BLR in word 2 and
  // zeros after that.
  std::vector<u8> dol(0x120);
  Common::WriteBigEndian<u32>(&dol[0x00], 0x100);
  Common::WriteBigEndian<u32>(&dol[0x48], SECTION);
  Common::WriteBigEndian<u32>(&dol[0x90], 0x20);
  Common::WriteBigEndian<u32>(&dol[0x100], LOAD_ZERO);
  Common::WriteBigEndian<u32>(&dol[0x108], BLR);
  SetStaticRecompBootImage(dol);
  const std::vector<u8> original(dol.begin() + 0x100, dol.end());

  const struct
  {
    const char* name;
    u32 address;
    size_t changed_byte;
    bool accepted;
  } cases[] = {
      {"nothing changed", SECTION, 0x20, true},
      {"a variable in a zero word", SECTION, 0x05, true},
      {"the immediate of an instruction", SECTION, 0x03, false},
      {"an instruction", SECTION, 0x09, false},
      {"a range beyond the section", SECTION + 4, 0x05, false},
  };
  for (const auto& test : cases)
  {
    std::vector<u8> bytes(original.begin() + (test.address - SECTION), original.end());
    bytes.resize(original.size());
    // An index of 0x20 lies just past the end and stands for no change.
    if (test.changed_byte < bytes.size())
      bytes[test.changed_byte] ^= 0x05;
    EXPECT_EQ(DiffersFromBootImageInDataOnly(test.address, bytes), test.accepted) << test.name;
  }
  // The image outlives the call that set it, so it is cleared for the tests that follow.
  SetStaticRecompBootImage({});
}
}  // namespace
