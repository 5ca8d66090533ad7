// What a memory card costs the CPU thread while its saves are written back, and how long a write
// back takes. The guest's page writes must not wait for the disk.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "Common/FileUtil.h"
#include "Common/IOFile.h"
#include "Common/UserPaths.h"
#include "Core/HW/EXI/SRAM.h"
#include "Core/HW/GCMemcard/GCIFolder.h"
#include "Core/HW/GCMemcard/GCMemcardDirectory.h"
#include "Core/HW/GCMemcard/GCMemcardRaw.h"
#include "Support/BuildPaths.h"
#include "guestrun/Session.h"

namespace
{
using Clock = std::chrono::steady_clock;
using ExpansionInterface::SlotId;
using namespace std::chrono_literals;

constexpr u32 BLOCK = 8192;
constexpr u32 PAGE = 128;
constexpr u16 SAVE_BLOCKS = 256;
constexpr u32 FIRST_SAVE_BLOCK = 5;

struct Folder
{
  Folder()
  {
    File::DeleteDirRecursively(path);
    File::CreateDirs(path);
    File::SetUserPath(UserPathIndex::RootDir, path + "user/");
  }
  ~Folder() { File::DeleteDirRecursively(path); }

  const std::string path = Support::BuildPath("bench_cards/");
};

// A save of the running game, GSAV01, that fills the blocks from 5 on.
void WriteLargeSave(const std::string& path)
{
  std::string file(64 + SAVE_BLOCKS * BLOCK, '\x5A');
  std::fill_n(file.begin(), 64, '\xFF');
  file.replace(0, 6, "GSAV01");
  file.replace(8, 32, std::string("large\0", 6).append(26, '\0'));
  file[0x36] = 0;
  file[0x37] = FIRST_SAVE_BLOCK;
  file[0x38] = char(SAVE_BLOCKS >> 8);
  file[0x39] = char(SAVE_BLOCKS & 0xFF);
  File::IOFile(path, "wb").WriteBytes(file.data(), file.size());
}

// Page writes, as the guest makes them, with the slowest one as the label.
void WritePages(benchmark::State& state, Memcard::MemoryCardStore& card)
{
  const std::vector<u8> page(PAGE, 0xA5);
  Clock::duration worst{};
  u32 address = FIRST_SAVE_BLOCK * BLOCK;
  for (auto _ : state)
  {
    const Clock::time_point start = Clock::now();
    card.Write(address, PAGE, page.data());
    worst = std::max(worst, Clock::now() - start);
    address = FIRST_SAVE_BLOCK * BLOCK + (address + PAGE) % (SAVE_BLOCKS * BLOCK);
  }
  state.SetLabel(fmt::format("slowest {} us",
                             std::chrono::duration_cast<std::chrono::microseconds>(worst).count()));
}

void RawPageWrite(benchmark::State& state, std::chrono::milliseconds flush_period)
{
  const Folder folder;
  const GuestRun::Environment environment;
  Memcard::GCMemcardRaw card(folder.path + "card.raw", SlotId::A, 128, SRAM::Default(),
                             flush_period);
  WritePages(state, card);
}
BENCHMARK_CAPTURE(RawPageWrite, idle, 1h)->Name("raw card page write/ref:no flush");
BENCHMARK_CAPTURE(RawPageWrite, flushing, 1ms)->Name("raw card page write/flushing 16 MiB");

// A folder card whose one save, of the running game, is large.
struct LargeSaveCard
{
  struct LargeSaveFolder : Folder
  {
    LargeSaveFolder() { WriteLargeSave(path + "large.gci"); }
  };

  const LargeSaveFolder folder;
  const GuestRun::Environment environment;
  Memcard::GCMemcardDirectory card{folder.path, SlotId::A,
                                   MakeCardHeaderData({}, 128, false, 0, 0, 0),
                                   Memcard::GameNumberOf("GSAV01")};
};

void FolderPageWrite(benchmark::State& state, bool flushing)
{
  LargeSaveCard large;
  Memcard::GCMemcardDirectory& card = large.card;
  std::atomic_bool done = false;
  std::optional<std::thread> flusher;
  if (flushing)
  {
    // The card's own thread waits for a quiet second; this one writes back at once.
    flusher.emplace([&] {
      while (!done)
        card.FlushSaves();
    });
  }
  WritePages(state, card);
  done = true;
  if (flusher)
    flusher->join();
}
BENCHMARK_CAPTURE(FolderPageWrite, idle, false)->Name("folder card page write/ref:no flush");
BENCHMARK_CAPTURE(FolderPageWrite, flushing, true)->Name("folder card page write/flushing 2 MiB");

// From the guest's last write to the save on the disk, less the quiet second that a folder waits.
void FolderFlush(benchmark::State& state)
{
  LargeSaveCard large;
  const std::vector<u8> page(PAGE, 0xA5);
  for (auto _ : state)
  {
    large.card.Write(FIRST_SAVE_BLOCK * BLOCK, PAGE, page.data());
    large.card.FlushSaves();
  }
  state.SetBytesProcessed(state.iterations() * (64 + SAVE_BLOCKS * BLOCK));
}
BENCHMARK(FolderFlush)->Name("folder card flush/2 MiB save")->Unit(benchmark::kMillisecond);
}  // namespace
