/*
 * Checks services that depend on the machine: loading libraries, page protection, floating point
 * modes and timers. The tests work on real memory, registers and clocks, so they put back what
 * they change, such as the rounding mode and the timer resolution.
 */
#include <cstring>

#include <gmock/gmock.h>
#include <xmmintrin.h>

#include "Common/FileUtil.h"
#include "Common/Host/LoadedLibrary.h"
#include "Common/Host/Mxcsr.h"
#include "Common/MemoryUtil.h"
#include "Common/Timer.h"
#include "Support/AlertCapture.h"
#include "Support/BuildPaths.h"
#include "Support/ScratchFolder.h"

using namespace std::chrono;

namespace
{
TEST(LoadedLibrary, LoadsFromAFolderWithAnyName)
{
  const Support::ScratchFolder folder;
  const std::string path = folder.Write("ゲーム/probe.module", "not a library");
  LoadedLibrary library;
  // The failed load must leave an error text and an object that can be used again, since the real
  // library is copied over the same path and opened next.
  EXPECT_FALSE(library.Open(path));
  EXPECT_NE(LoadedLibrary::GetOpenError(), "");
  EXPECT_EQ(library.GetSymbol("Twice"), nullptr);

  ASSERT_TRUE(File::CopyRegularFile(Support::BuildPath("bin/probe_library.module"), path));
  library = LoadedLibrary(path);
  int (*twice)(int) = nullptr;
  ASSERT_TRUE(library.GetSymbol("Twice", &twice));
  EXPECT_EQ(twice(21), 42);
  EXPECT_EQ(library.GetSymbol("Thrice"), nullptr);
}

TEST(Memory, ProtectedCodeStillRunsAndCanBeRewritten)
{
  constexpr std::size_t SIZE = 0x2000;
  u8* const pages = static_cast<u8*>(AllocateExecutable(SIZE));
  // The six bytes start two before the end of a 4 KiB page, so protection has to cover both pages
  // they touch.
  u8* const code = pages + 0xFFE;
  constexpr u8 RETURN_ONE[] = {0xB8, 1, 0, 0, 0, 0xC3};
  std::memcpy(code, RETURN_ONE, sizeof(RETURN_ONE));
  const auto run = reinterpret_cast<int (*)()>(code);

  EXPECT_TRUE(WriteProtectMemory(code, sizeof(RETURN_ONE), true));
  EXPECT_EQ(run(), 1);
  EXPECT_TRUE(UnWriteProtectMemory(code, sizeof(RETURN_ONE), true));
  // code[2] is at 0xFFE + 2 = 0x1000, the first byte of the second page. Writing it would crash if
  // only the first page were unprotected. It is the second byte of the returned number, hence
  // 0x101.
  code[2] = 1;
  EXPECT_EQ(run(), 0x101);
  EXPECT_TRUE(FreeMemoryPages(pages, SIZE));

  for (const std::size_t alignment : {1, 32, 4096})
    EXPECT_EQ(std::uintptr_t(MakeUniqueAligned<u8>(3, alignment).get()) % alignment, 0u);
  EXPECT_GT(GetTotalPhysicalMemory(), 1u << 28);
}

TEST(Memory, EachFailureRaisesOneAlert)
{
  const Support::AlertCapture alerts;
  EXPECT_EQ(AllocatePages(1ull << 60), nullptr);
  EXPECT_FALSE(WriteProtectMemory(nullptr, 1));
  // Freeing null succeeds without an alert, so two alerts are expected from three calls.
  EXPECT_TRUE(FreeMemoryPages(nullptr, 1));
  EXPECT_THAT(alerts.Texts(),
              testing::ElementsAre("Failed to allocate raw memory",
                                   testing::StartsWith("WriteProtectMemory failed!")));
}

TEST(Mxcsr, GuestModesRoundAsTheyShouldAndCanBeSetAside)
{
  const std::pair<int, int> rounded[] = {{2, -2}, {1, -1}, {2, -1}, {1, -2}};
  // Volatile keeps the compiler from converting in advance, under its own rounding mode.
  volatile float positive = 1.75f, negative = -1.75f;
  for (u32 mode = 0; mode < 4; ++mode)
  {
    SetMxcsrRoundingMode(mode, false);
    const volatile int up = _mm_cvtss_si32(_mm_set_ss(positive));
    const volatile int down = _mm_cvtss_si32(_mm_set_ss(negative));
    // Back to the default before the comparison, so that the test framework doesn't run in a guest
    // mode.
    LoadDefaultMxcsr();
    EXPECT_EQ(std::pair(+up, +down), rounded[mode]);
  }

  SetMxcsrRoundingMode(1, true);
  SaveMxcsr();
  LoadDefaultMxcsr();
  RestoreSavedMxcsr();
  // Flush to zero (0x8000), rounding toward zero (0x6000) and the masked exceptions (0x1F80) add
  // up to 0xFF80.
  EXPECT_EQ(_mm_getcsr(), 0xFF80u);
  LoadDefaultMxcsr();
  EXPECT_EQ(_MM_GET_ROUNDING_MODE() | _MM_GET_FLUSH_ZERO_MODE(), 0u);
}

TEST(Timers, SleepNeverEndsEarlyAndAStoppedWatchStands)
{
  EnableHighResolutionTimers();
  const u64 interrupt_time = GetUnbiasedInterruptTime();
  PrecisionTimer sleeper;
  Common::Timer running, stopped;
  running.Start();
  stopped.Start();
  stopped.Stop();
  const u64 stopped_at = stopped.ElapsedMs();

  // A deadline already past must return too. The last one makes the running timer reach at least 5
  // ms.
  for (const microseconds delay : {-1000us, 500us, 5000us})
  {
    const auto deadline = steady_clock::now() + delay;
    sleeper.SleepUntil(deadline);
    EXPECT_GE(steady_clock::now(), deadline);
  }
  EXPECT_GE(running.ElapsedMs(), 5u);
  EXPECT_EQ(stopped.ElapsedMs(), stopped_at);
  EXPECT_GT(interrupt_time, 0u);
  RestoreTimerResolution();
}
}  // namespace
