/*
 * Checks the way of commands from guest memory to the decoder: wrapping, fetching, slices, saved
 * states and the signals that come back. Most tests program a FIFO through Gpu, push commands into
 * it and compare the recorded draws or registers with what was sent. Those named after a mode run
 * in that mode, and the EveryThreading ones in each of ALL_THREADINGS. AuxBuffer and GpuWorkLoop
 * are also driven directly, without a machine.
 */
#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>

#include "Common/PointerWrap.h"
#include "Core/State.h"
#include "Gpu.h"
#include "Support/AlertCapture.h"
#include "VideoCommon/Commands/AuxBuffer.h"
#include "VideoCommon/Commands/Fifo.h"
#include "VideoCommon/Commands/GpuWorkLoop.h"
#include "VideoCommon/Registers/BPMemory.h"
#include "VideoCommon/Registers/XFMemory.h"

namespace
{
// Joins the vertices of all draws, so that a comparison does not depend on where one batch ended
// and the next began.
std::vector<float> Concatenated(const std::vector<RecordedDraw>& draws)
{
  std::vector<float> words;
  for (const RecordedDraw& draw : draws)
    words.insert(words.end(), draw.words.begin(), draw.words.end());
  return words;
}

using EveryThreading = testing::TestWithParam<Threading>;
INSTANTIATE_TEST_SUITE_P(, EveryThreading, testing::ValuesIn(ALL_THREADINGS),
                         testing::PrintToStringParamName());

// The guest checks the registers and the tokens; it numbers its points as it draws them.
TEST_P(EveryThreading, AGuestWrapsTheFifoWithListsWatermarksBreakpointsAndTokens)
{
  Gpu gpu(GetParam(), "gpu_fifo.dol");
  ASSERT_EQ(gpu.GetMachine().RunToExit(), 0) << gpu.GetMachine().GetOutput().at(0);

  const std::vector<float> words = Concatenated(gpu.TakeDraws());
  EXPECT_EQ(gpu.GetMachine().GetOutput().at(0), fmt::format("{} points", words.size() / 2));
  for (size_t point = 0; point < words.size() / 2; ++point)
    ASSERT_EQ(words[point * 2], float(point));
}

TEST_P(EveryThreading, AStateSavedInTheMiddleOfACommandContinuesTheSame)
{
  Gpu gpu(GetParam());
  gpu.ProgramFifo();
  GpuCommands commands = PlainFormat().PadToBurst().Begin(GpuCommands::POINTS, 10);
  for (int i = 0; i < 10; ++i)
    commands.Floats({float(i), 1, 2});
  const std::span<const u8> bytes = commands.Get();
  // The draw starts on a burst and is 3 + 10 * 12 = 123 bytes long, so the split lies 64 bytes
  // into it: behind five vertices and one byte of the sixth. It has to be a multiple of 32, or
  // Send would put padding into the middle of the vertices.
  const size_t split = bytes.size() / 32 * 32 - 32;

  gpu.Send(GpuCommands().Bytes(bytes.first(split)));
  const std::vector<u8> state = State::SaveToBuffer(gpu.GetSystem());
  // Changing the vertex format at the end means that the second run can only match if loading the
  // state restores the registers too.
  gpu.Send(GpuCommands().Bytes(bytes.subspan(split)).CP(0x50, 0));
  const std::vector<float> expected = Concatenated(gpu.TakeDraws());
  ASSERT_EQ(expected.size(), 30u);

  ASSERT_TRUE(State::LoadFromBuffer(gpu.GetSystem(), state));
  gpu.Send(GpuCommands().Bytes(bytes.subspan(split)));
  EXPECT_EQ(Concatenated(gpu.TakeDraws()), expected);
}

TEST_P(EveryThreading, CommandsSurviveTheCompactionOfTheVideoBuffer)
{
  Gpu gpu(GetParam());
  gpu.ProgramFifo();
  GpuCommands commands = PlainFormat();
  std::vector<float> expected;
  while (commands.Size() < Fifo::VIDEO_BUFFER_SIZE + 0x10000)
  {
    // A command is 3 + 999 * 12 = 11991 bytes long, so each starts 23 bytes further into a burst
    // than the one before, and the end of the buffer cuts through a command sooner or later.
    commands.Begin(GpuCommands::POINTS, 999);
    for (int i = 0; i < 999 * 3; ++i)
      commands.Floats({expected.emplace_back(float(expected.size()))});
  }
  gpu.Send(commands);
  EXPECT_TRUE(Concatenated(gpu.TakeDraws()) == expected);
}

TEST(DeterministicFifo, FetchesThatFailKeepTheTwoPassesInStep)
{
  const Support::AlertCapture alerts;
  Gpu gpu(Threading::Deterministic);
  gpu.ProgramFifo();
  constexpr u32 SMALL = Gpu::DATA_ADDRESS, MATRIX = SMALL + 32, HUGE_LIST = SMALL + 64;
  gpu.Store(SMALL, GpuCommands().BP(0x51, 1).Get());
  gpu.Store(MATRIX, GpuCommands().U32(7).Get());
  gpu.Store(HUGE_LIST, GpuCommands().BP(0x50, 2).Get());

  // Array 12 points at the stored word and array 13 beyond RAM. The failed load from array 13 must
  // replace the 5 in XF word 1 with 0. Behind the failures, the load from array 12 and the small
  // list must still get their own data.
  GpuCommands commands = GpuCommands().CP(0xAC, MATRIX).CP(0xAD, Gpu::RAM_END).XF(1, 5);
  commands.Call(Gpu::RAM_END, 32).Call(HUGE_LIST, 0x20'0020).IndexedXF(13, 0, 1, 1);
  gpu.Send(commands.IndexedXF(12, 0, 2, 1).Call(SMALL, 32));
  gpu.TakeDraws();

  EXPECT_EQ(bpmem.clear_depth, 1u);
  EXPECT_EQ(bpmem.clear_green_blue.hex, 0u);
  EXPECT_EQ(xfmem.Word(1), 0u);
  EXPECT_EQ(xfmem.Word(2), 7u);
  EXPECT_EQ(alerts.Count("Absurdly large aux buffer"), 1u);
  EXPECT_EQ(alerts.Count("Unknown Pointer"), 2u);
  EXPECT_EQ(alerts.Count(), 3u);
}

TEST(DeterministicFifo, ListsAreReadWhenTheyAreCalledAndMayOutgrowTheSideChannel)
{
  Gpu gpu(Threading::Deterministic);
  gpu.ProgramFifo();
  gpu.Send(PlainFormat());

  std::vector<float> expected;
  for (int i = 0; i < 40; ++i)
  {
    gpu.Store(Gpu::DATA_ADDRESS,
              GpuCommands().Begin(GpuCommands::POINTS, 1).Floats({float(i), 0, 0}).Get());
    gpu.Write(GpuCommands().Call(Gpu::DATA_ADDRESS, 0x40000).PadToBurst());
    // The list has to be read in this call, because the next round stores another one at the same
    // address. The 40 calls fetch 10 MiB in all.
    gpu.GetSystem().GetFifo().RunGpuSliceOnCpu(1000);
    expected.insert(expected.end(), {float(i), 0, 0});
  }
  EXPECT_EQ(Concatenated(gpu.TakeDraws()), expected);
}

// Whether the video thread pops before or after the next push must not matter.
TEST(DeterministicFifo, TheSideChannelGivesNothingForAFetchThatWasSkipped)
{
  Fifo::AuxBuffer aux;
  const u8 first[] = {1, 2, 3, 4};
  const u8 third[] = {5, 6, 7, 8, 9, 10, 11, 12};
  aux.Push(first);
  aux.Skip();
  aux.Push(third);

  EXPECT_TRUE(std::ranges::equal(aux.Pop(4).value(), first));
  // A skip takes up a turn of its own, so there must be one Pop for each Push or Skip, in the same
  // order. This one uses up the skip and leaves the third fetch for the next.
  EXPECT_FALSE(aux.Pop(8)) << "the skipped fetch, though as many bytes are there";
  EXPECT_TRUE(std::ranges::equal(aux.Pop(8).value(), third));
  EXPECT_FALSE(aux.Pop(1));
}

TEST(SingleCoreFifo, ASliceStopsWhenItsCyclesAreUsedUp)
{
  Gpu gpu;
  gpu.ProgramFifo();
  Fifo::FifoManager& fifo = gpu.GetSystem().GetFifo();
  const auto distance = [&] { return gpu.GetMachine().ReadRegister<u16>(Gpu::CP_BASE + 0x30); };

  // A burst of padding takes 192 cycles.
  gpu.Write(GpuCommands().Bytes(std::vector<u8>(4 * 32)));
  // The first burst leaves 8 of the 200 cycles, so a second one runs and overdraws them by 184.
  // That debt is added to the delay of 1000 and carried over: the next 100 cycles only reduce it
  // to 84, and no burst is read.
  EXPECT_EQ(fifo.RunGpuSliceOnCpu(200), 1000 + 184);
  EXPECT_EQ(distance(), 64);
  EXPECT_EQ(fifo.RunGpuSliceOnCpu(100), 1000 + 84);
  EXPECT_EQ(distance(), 64);
  EXPECT_EQ(fifo.RunGpuSliceOnCpu(5000), Fifo::FifoManager::IDLE);
  EXPECT_EQ(distance(), 0);
}

TEST(SingleCoreFifo, OverflowAndUnlinkedPointersAreReported)
{
  Gpu gpu;
  gpu.ProgramFifo(3 * 32);
  const Support::AlertCapture alerts;
  const GpuCommands burst = GpuCommands().U8(0).PadToBurst();
  gpu.Write(burst);
  gpu.Write(burst);
  EXPECT_EQ(alerts.Count(), 0u);
  gpu.Write(burst);
  EXPECT_EQ(alerts.Count("FIFO is overflowed by GatherPipe"), 1u);

  gpu.ProgramFifo();
  // This keeps the link bit of the 0x11 that ProgramFifo sets and clears the other. The processor
  // interface then gets a write pointer 64 bytes ahead of the command processor's.
  gpu.GetMachine().WriteRegister<u16>(Gpu::CP_BASE + 0x02, 0x10);
  gpu.GetMachine().WriteRegister<u32>(Gpu::PI_BASE + 0x14, Gpu::FIFO_ADDRESS + 64);
  gpu.Write(burst);
  EXPECT_EQ(alerts.Count("FIFOs linked but out of sync"), 1u);
}

TEST(SingleCoreFifo, AStateWithPositionsOutsideTheBufferIsRefused)
{
  Gpu gpu;
  constexpr u64 SIZE = Fifo::VIDEO_BUFFER_SIZE;
  const struct
  {
    // The read position may not pass the write position, nor the write position the end of the
    // buffer. Both may be equal to SIZE, as the last case shows.
    u64 write, read;
    bool loads;
  } cases[] = {{SIZE + 1, 0, false}, {8, 9, false}, {~u64{0}, ~u64{0}, false}, {SIZE, SIZE, true}};
  for (const auto& positions : cases)
  {
    std::vector<u8> state(SIZE + 21);
    std::memcpy(&state[SIZE], &positions, 2 * sizeof(u64));
    PointerWrap p(state, PointerWrap::Mode::Read);
    gpu.GetSystem().GetFifo().DoState(p);
    EXPECT_EQ(p.IsReading(), positions.loads) << positions.write << " " << positions.read;
  }
}

TEST(PixelEngine, SignalsAreDelayedMergedAndAcknowledged)
{
  Gpu gpu;
  Support::Machine& machine = gpu.GetMachine();
  const auto causes = [&] { return machine.ReadRegister<u32>(Gpu::PI_BASE) & 0x600; };
  machine.WriteRegister<u16>(Gpu::PE_BASE + 0x0A, 0xFFFF);
  EXPECT_EQ(machine.ReadRegister<u16>(Gpu::PE_BASE + 0x0A), 3);

  gpu.Decode(GpuCommands().BP(0x48, 1).BP(0x47, 2).BP(0x45, 2));
  machine.RunTicks(450);
  EXPECT_EQ(causes(), 0u);
  machine.RunTicks(100);
  EXPECT_EQ(causes(), 0x600u);
  EXPECT_EQ(machine.ReadRegister<u16>(Gpu::PE_BASE + 0x0E), 2);

  // The 4 acknowledges one signal, and its clear low bits turn both off. Turning them on again
  // brings back just the one that was not acknowledged.
  machine.WriteRegister<u16>(Gpu::PE_BASE + 0x0A, 4);
  EXPECT_EQ(causes(), 0u);
  machine.WriteRegister<u16>(Gpu::PE_BASE + 0x0A, 3);
  EXPECT_EQ(causes(), 0x400u);

  gpu.Decode(GpuCommands().BP(0x55, 600 << 10 | 5).BP(0x56, 400 << 10 | 7));
  // The first register gives the upper field of 0x55 and the second the lower field of 0x56.
  EXPECT_EQ(machine.ReadRegister<u16>(Gpu::PE_BASE + 0x12), 600);
  EXPECT_EQ(machine.ReadRegister<u16>(Gpu::PE_BASE + 0x14), 7);
}

// The timeout is so long that a lost wake-up hangs the test.
TEST(GpuWorkLoop, EveryRequestIsFollowedByAWholePass)
{
  GpuWorkLoop loop;
  std::atomic<int> requested = 0;
  std::atomic<int> seen = 0;
  loop.Arm();
  std::jthread thread([&] { loop.Run([&] { seen = requested.load(); }, std::chrono::hours(1)); });

  for (int i = 1; i <= 3000; ++i)
  {
    // The value must be stored before the request, so that the pass which follows is sure to see
    // it.
    requested = i;
    loop.RequestPass();
    if (i % 3 == 0)
      loop.PermitSleep();
    if (i % 2 == 0)
    {
      loop.WaitForIdle();
      // Nothing changes the request while this thread waits, so the last pass must have seen
      // exactly i.
      EXPECT_EQ(seen, i);
    }
  }
  loop.Stop(GpuWorkLoop::StopMode::Blocking);
  EXPECT_FALSE(loop.IsActive());
}
}  // namespace
