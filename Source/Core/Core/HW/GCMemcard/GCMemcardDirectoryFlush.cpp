// The disk's side of a folder card.

#include <algorithm>

#include "Common/FileUtil.h"
#include "Common/Logging/Log.h"
#include "Common/NandPaths.h"
#include "Common/Text/Encoding.h"
#include "Common/Text/Path.h"
#include "Common/Text/StringUtil.h"
#include "Common/UserPaths.h"
#include "Core/Core.h"
#include "Core/HW/GCMemcard/GCIFolder.h"
#include "Core/HW/GCMemcard/GCMemcardDirectory.h"

namespace Memcard
{
namespace
{
// One second without a new trigger counts as quiet, so a run of writes to a save ends in one
// flush.
constexpr std::chrono::seconds QUIET_TIME{1};

// Compares folders after following links on both sides, so a linked folder is judged by its
// target.
bool LiesWithin(const std::filesystem::path& file, const std::string& folder)
{
  const auto resolve = [](const std::filesystem::path& path) {
    return StringToPath(File::FollowLinks(PathToString(path)));
  };
  const std::filesystem::path route =
      resolve(file.parent_path()).lexically_relative(resolve(StringToPath(folder)));
  // A file directly in the folder gives "." and one in a subfolder gives that subfolder's name;
  // both count as within. The route is empty where no relative path exists, as between two drives.
  return !route.empty() && *route.begin() != "..";
}
}  // namespace

void GCMemcardDirectory::FlushLoop()
{
  NameFlushThread();
  while (!m_exiting.IsSet())
  {
    m_flush_trigger.Wait();
    // Each trigger starts the second anew, so a guest that keeps writing puts the flush off until
    // it pauses. Setting m_exiting needs a trigger as well, since the Wait above has no time
    // limit; FlushSaves then still runs before the loop ends.
    while (!m_exiting.IsSet() && m_flush_trigger.WaitFor(QUIET_TIME))
      continue;
    FlushSaves();
  }
}

void GCMemcardDirectory::FlushSaves()
{
  // Held for the whole pass, so two callers never write the same save at once. It is taken before
  // m_write_mutex, and the opposite order elsewhere could deadlock.
  const std::lock_guard lock(m_flush_mutex);
  for (size_t index = 0; index < DIRECTORY_ENTRIES; ++index)
    FlushSave(index);
}

// Works on a copy, so that the guest can go on meanwhile. Whatever it changes makes the save dirty
// again.
void GCMemcardDirectory::FlushSave(size_t index)
{
  std::unique_lock lock(m_write_mutex);
  if (index >= m_saves.size())
    return;

  // The flag is cleared under the same lock that covers the copy, so a change made during the
  // write sets it again and reaches the next flush.
  if (std::exchange(m_saves[index].dirty, false))
  {
    GCIFile copy = m_saves[index];
    // Built while the lock is held, because it reads the encoding from m_system_area.
    const std::string stem = m_folder + SaveFileStem(copy.entry);
    // A new save in the place of a deleted one must not look into the file that is about to go.
    if (!copy.entry.IsUsed())
      m_saves[index].path.clear();

    lock.unlock();
    const bool done = copy.entry.IsUsed() ? WriteSave(copy, stem) : RetireSave(copy);
    lock.lock();
    // WriteSave may have chosen a new name and RetireSave may have emptied it, so the path comes
    // back from the copy. After a failure the old path returns and the save stays dirty.
    m_saves[index].path = copy.path;
    m_saves[index].dirty |= !done;
  }

  GCIFile& save = m_saves[index];
  if (save.entry.game_code != m_game_number && !save.dirty && !save.blocks.empty())
  {
    LOG_INFO(EXI, "Flushing savedata to disk for {}", save.path);
    Unload(save);
  }
}

bool GCMemcardDirectory::WriteSave(GCIFile& save, const std::string& stem) const
{
  const std::string path = save.path.empty() ? UnusedGCIPath(stem) : save.path;
  if (!MayChangeFile(path))
    return false;

  save.ProvideBlocks();
  // An incomplete save is refused before StoreSaveFile, so it cannot replace a complete file. An
  // entry of 5 blocks with 4 at hand gives CannotWrite.
  const bool whole = !save.unreadable && save.blocks.size() == save.entry.block_count;
  switch (whole ? StoreSaveFile(path, save, ExportFormat::GCI) : StoreResult::CannotWrite)
  {
  case StoreResult::Stored:
    save.path = path;
    Core::DisplayMessage("Wrote save contents to GCI Folder", 4000);
    return true;
  case StoreResult::CannotOpen:
    Core::DisplayMessage(fmt::format("Failed to open file at {} for writing", path), 10000);
    LOG_ERROR(EXI, "Failed to open file at {} for writing", path);
    break;
  case StoreResult::CannotWrite:
    Core::DisplayMessage(fmt::format("Failed to write save contents to {}", path), 10000);
    LOG_ERROR(EXI, "Failed to save data to {}", path);
    break;
  }
  return false;
}

// Renames instead of deleting: "a.gci" becomes "a.gci.deleted". A save without a file, or whose
// file is already gone, counts as done.
bool GCMemcardDirectory::RetireSave(GCIFile& save) const
{
  const std::string& path = save.path;
  if (!path.empty() && !File::IsMissing(path) &&
      !(MayChangeFile(path) && File::Rename(path, path + ".deleted")))
  {
    return false;
  }
  save.path.clear();
  return true;
}

std::string GCMemcardDirectory::SaveFileStem(const DirectoryEntry& entry) const
{
  const auto decode = [this](std::string_view text) {
    // The text ends at its first zero byte. Without one, find returns npos and substr keeps the
    // whole text.
    text = text.substr(0, text.find('\0'));
    return m_system_area.header.data.encoding != 0 ? SHIFTJISToUTF8(text) : CP1252ToUTF8(text);
  };
  return EscapeNandFileName(fmt::format("{}-{}-{}", decode(entry.MakerCodeText()),
                                        decode(entry.GameCodeText()), decode(entry.FileName())));
}

// A state can name any folder and any file.
bool GCMemcardDirectory::MayChangeFile(const std::string& path) const
{
  const std::filesystem::path file = StringToPath(path);
  if (!path.contains('\0') &&
      CaseInsensitiveEquals(PathToString(file.extension()), GCI_EXTENSION) &&
      (LiesWithin(file, m_opened_folder) ||
       LiesWithin(file, File::GetUserPath(UserPathIndex::GCUserDir))))
  {
    return true;
  }
  LOG_ERROR(EXI, "Not writing to {}, which is no save of a memory card folder", path);
  return false;
}
}  // namespace Memcard
