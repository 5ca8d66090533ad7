/*
 * Finds the file that lies at a disc offset and logs it when it differs from the last one logged.
 * Log stops early when logging is off or the partition has no file system, and the pair of
 * partition and file offset that it remembers suppresses repeats.
 */
#include "Core/HW/DVD/FileMonitor.h"

#include <algorithm>

#include <fmt/format.h>

#include "Common/Logging/Log.h"
#include "Common/Logging/LogManager.h"
#include "Common/Text/StringUtil.h"
#include "DiscIO/FileSystem.h"
#include "DiscIO/Volume.h"

namespace FileMonitor
{
namespace
{
// Entries need the leading dot and lower case, because IsAudioFileName lowers the extension before
// it compares.
constexpr std::string_view AUDIO_EXTENSIONS[] = {".adp",  ".adx", ".afc", ".ast", ".brstm",
                                                 ".dsp",  ".hps", ".ogg", ".sad", ".snd",
                                                 ".song", ".ssm", ".str"};

bool IsLogEnabled()
{
  using namespace Common::Log;
  const LogManager* const manager = LogManager::GetInstance();
  // Warning is the level of ordinary files, so with it off the file system is not even fetched.
  return manager && manager->IsEnabled(LogType::FileMon, LogLevel::Warning);
}
}  // namespace

bool IsAudioFileName(std::string_view path)
{
  std::string extension;
  SplitPath(path, nullptr, nullptr, &extension);
  ToLowerInPlace(extension);
  return std::ranges::find(AUDIO_EXTENSIONS, extension) != std::end(AUDIO_EXTENSIONS);
}

void DiscReadLogger::Log(const DiscIO::Volume& volume, const DiscIO::Partition& partition,
                         u64 offset)
{
  const DiscIO::FileSystem* const files =
      IsLogEnabled() ? volume.GetFileSystem(partition) : nullptr;
  if (!files)
    return;

  const auto file = files->FindByOffset(offset);
  // Both offsets are compared, since files in two partitions can share an offset. A read outside
  // any file leaves the remembered pair alone, so coming back to the same file logs nothing.
  if (!file ||
      (partition.offset == m_previous_partition && file->GetOffset() == m_previous_file_offset))
    return;
  m_previous_partition = partition.offset;
  m_previous_file_offset = file->GetOffset();

  // Music is streamed all the time, and would drown out the rest.
  const std::string path = file->GetPath();
  // The size is rounded down: 2'500'999 bytes show as 2500 kB, with the digits grouped as the
  // locale asks.
  const std::string text = fmt::format("{:7L} kB {}", file->GetSize() / 1000, path);
  if (IsAudioFileName(path))
    LOG_INFO(FileMon, "{}", text);
  else
    LOG_WARNING(FileMon, "{}", text);
}
}  // namespace FileMonitor
