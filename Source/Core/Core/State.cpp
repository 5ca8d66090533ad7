#include "Core/State.h"

#include <atomic>
#include <mutex>

#include <fmt/format.h>

#include "Common/Alert.h"
#include "Common/AtomicFile.h"
#include "Common/FileSearch.h"
#include "Common/FileUtil.h"
#include "Common/Logging/Log.h"
#include "Common/PointerWrap.h"
#include "Common/Text/Path.h"
#include "Common/Text/StringUtil.h"
#include "Common/Threading/WorkQueueThread.h"
#include "Common/Threading/WorkerCrew.h"
#include "Common/UserPaths.h"
#include "Core/Cheats/GeckoCode.h"
#include "Core/Config/ConfigManager.h"
#include "Core/Core.h"
#include "Core/CoreTiming.h"
#include "Core/HW/DVD/DVDThread.h"
#include "Core/HW/HW.h"
#include "Core/HW/Memmap.h"
#include "Core/HW/SystemTimers.h"
#include "Core/Movie.h"
#include "Core/PowerPC/PowerPC.h"
#include "Core/StateFile.h"
#include "Core/System.h"
#include "VideoCommon/VideoBackendBase.h"

namespace State
{
namespace
{
constexpr int NOTICE_MS = 2000;
constexpr int FAILURE_MS = 5000;
// A state grows and shrinks with the textures in use; this much room saves most second attempts.
constexpr size_t SPARE_ROOM = 4 * 1024 * 1024;

struct PendingFile
{
  std::string path;
  std::string game_id;
  std::vector<u8> stream;
  std::function<void()> on_written;
};

Common::WorkQueueThread<PendingFile> s_writer;
// Copies guest RAM together with the CPU thread while the guest waits for a save.
Common::WorkerCrew s_copy_crew;
std::atomic<bool> s_write_failed = false;
std::atomic<size_t> s_last_stream_size = 0;

void ReportFailure(const std::string& message)
{
  LOG_ERROR(CORE, "{}", message);
  Core::DisplayMessage(message, FAILURE_MS);
}

void WriteStateFile(PendingFile pending)
{
  const std::vector<u8> file = PackStateFile(pending.stream, pending.game_id);
  if (!file.empty() && File::CreateFullPath(pending.path) &&
      File::WriteFileAtomically(pending.path, file))
  {
    Core::DisplayMessage("Saved state to " + PathToFileName(pending.path), NOTICE_MS);
    if (pending.on_written)
      pending.on_written();
    return;
  }
  s_write_failed = true;
  ReportFailure("Could not write the save state " + pending.path);
}

// Filling the buffer with zeros has the host provide its pages, which takes longer than the save.
// So it is done before the guest is paused, and the save then skips the zero pages of guest RAM.
std::vector<u8> PrepareBuffer()
{
  const size_t expected_size = s_last_stream_size;
  return std::vector<u8>(expected_size == 0 ? 0 : expected_size + SPARE_ROOM);
}

// False when the buffer is too small; the next one that is prepared will fit.
bool TrySave(Core::System& system, std::vector<u8>& buffer)
{
  PointerWrap p = PointerWrap::ToZeroedBuffer(buffer, &s_copy_crew);
  DoState(system, p);
  s_last_stream_size = p.Position();
  if (p.IsWriting())
    buffer.resize(p.Position());
  return p.IsWriting();
}

enum class LoadResult
{
  Loaded,
  // The stream is of another shape than this machine's, such as one of another memory size.
  DoesNotFit,
  // It has the machine's shape, but holds a value that no running machine could.
  Damaged,
};

LoadResult TryLoad(Core::System& system, std::span<const u8> stream)
{
  // A reading pass never writes to its buffer.
  PointerWrap p({const_cast<u8*>(stream.data()), stream.size()}, PointerWrap::Mode::Read);
  DoState(system, p);
  if (p.IsReading() && p.BytesLeft() == 0)
    return LoadResult::Loaded;
  return p.GetMode() == PointerWrap::Mode::Verify ? LoadResult::Damaged : LoadResult::DoesNotFit;
}

LoadResult LoadOrRollBack(Core::System& system, std::span<const u8> stream)
{
  const std::vector<u8> backup = SaveToBuffer(system);
  if (backup.empty())
    return LoadResult::DoesNotFit;

  const LoadResult result = TryLoad(system, stream);
  if (result == LoadResult::Loaded)
  {
    system.GetDVDThread().OnStateLoaded();
    system.GetMovie().OnStateLoaded();
    return result;
  }
  if (TryLoad(system, backup) != LoadResult::Loaded)
    ALERT_CRITICAL("The emulated console could not be restored after a failed state load.");
  return result;
}

LoadResult LoadStream(Core::System& system, std::span<const u8> stream)
{
  LoadResult result = LoadResult::DoesNotFit;
  Core::RunOnCPUThread(
      system, [&] { result = LoadOrRollBack(system, stream); }, true);
  return result;
}

std::expected<void, std::string> LoadFile(Core::System& system, const std::string& path)
{
  std::string file;
  if (!File::ReadFileToString(path, file))
    return std::unexpected("Could not read the save state " + path);

  const auto stream = UnpackStateFile({reinterpret_cast<const u8*>(file.data()), file.size()},
                                      ConfigManager::GetInstance().GetGameID());
  if (!stream)
    return std::unexpected(stream.error());
  switch (LoadStream(system, *stream))
  {
  case LoadResult::Loaded:
    return {};
  case LoadResult::Damaged:
    return std::unexpected(std::string(DAMAGED_STATE));
  case LoadResult::DoesNotFit:
    break;
  }
  return std::unexpected("The save state does not fit the emulated console as it is set up.");
}

// Those of saves to the slots that were being written when a process was stopped.
void DeleteLeftTemporaries()
{
  const std::string temporary_extension = ".sav" + std::string(File::TEMPORARY_EXTENSION);
  for (const std::string& path : Common::DoFileSearch(
           {File::GetUserPath(UserPathIndex::StateSavesDir)}, {temporary_extension}))
  {
    File::DeleteLeftTemporary(path.substr(0, path.size() - File::TEMPORARY_EXTENSION.size()));
  }
}
}  // namespace

void Init(Core::System&)
{
  DeleteLeftTemporaries();
  s_writer.Start("Save state writer", WriteStateFile);
  s_copy_crew.Start(PointerWrap::UsefulCopyThreads() - 1, "Save state copier");
}

void Shutdown()
{
  s_writer.Shutdown();
  s_copy_crew.Stop();
}

// The scheduler comes first, since a part may schedule events as it loads; and RAM before the
// processor and the GPU, which both read it then.
void DoState(Core::System& system, PointerWrap& p)
{
  const auto section = [&p](auto& part, std::string_view name) {
    part.DoState(p);
    p.DoMarker(name);
  };

  g_video_backend->FlushPendingCopies();

  section(system.GetMovie(), "Movie");
  section(system.GetCoreTiming(), "CoreTiming");
  section(system.GetSystemTimers(), "SystemTimers");
  HW::DoState(system, p);
  p.DoMarker("HW");
  section(system.GetPowerPC(), "PowerPC");
  Gecko::DoState(p);
  p.DoMarker("Gecko");
  section(*g_video_backend, "video_backend");
}

std::vector<u8> SaveToBuffer(Core::System& system)
{
  // Pages that the guest has never touched would otherwise fault while it waits.
  Core::RunWhileBuilt(system, [&system] { system.GetMemory().PopulateRegions(); });

  // The very first attempt only measures.
  constexpr int MAX_ATTEMPTS = 4;
  for (int attempt = 0; attempt < MAX_ATTEMPTS; ++attempt)
  {
    std::vector<u8> buffer = PrepareBuffer();
    bool saved = false;
    if (!Core::RunOnCPUThread(
            system, [&] { saved = TrySave(system, buffer); }, true))
      break;
    if (saved)
      return buffer;
  }
  return {};
}

bool LoadFromBuffer(Core::System& system, std::span<const u8> buffer)
{
  return LoadStream(system, buffer) == LoadResult::Loaded;
}

bool SaveAs(Core::System& system, const std::string& path, std::function<void()> on_written)
{
  PendingFile pending = {path, ConfigManager::GetInstance().GetGameID(), SaveToBuffer(system),
                         std::move(on_written)};

  // The writer lives as long as the machine, which need not stop again for this.
  bool queued = false;
  Core::RunWhileBuilt(system, [&] {
    if (pending.stream.empty() || !s_writer.IsRunning())
      return;
    s_writer.Push(std::move(pending));
    queued = true;
  });
  if (!queued)
    ReportFailure("Could not save the state.");
  return queued;
}

bool FlushSaves()
{
  s_writer.WaitForCompletion();
  return !s_write_failed.exchange(false);
}

bool LoadAs(Core::System& system, const std::string& path)
{
  // This may be the file that is being written.
  s_writer.WaitForCompletion();

  const std::expected<void, std::string> result = LoadFile(system, path);
  if (result)
    Core::DisplayMessage("Loaded state from " + PathToFileName(path), NOTICE_MS);
  else
    ReportFailure(result.error());
  return result.has_value();
}

std::string GetSlotPath(int slot)
{
  return fmt::format("{}{}-{:02}.sav", File::GetUserPath(UserPathIndex::StateSavesDir),
                     ToPathComponent(ConfigManager::GetInstance().GetGameID()), slot);
}

bool Save(Core::System& system, int slot)
{
  return SaveAs(system, GetSlotPath(slot));
}

bool Load(Core::System& system, int slot)
{
  return LoadAs(system, GetSlotPath(slot));
}
}  // namespace State
