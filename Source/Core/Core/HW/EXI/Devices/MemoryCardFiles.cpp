// Which file or folder a memory card is made of.

#include "Common/Alert.h"
#include "Common/FileUtil.h"
#include "Common/UserPaths.h"
#include "Core/Config/ConfigManager.h"
#include "Core/Config/DeviceSettings.h"
#include "Core/Config/RegionPaths.h"
#include "Core/HW/EXI/Devices/MemoryCard.h"
#include "Core/HW/GCMemcard/GCIFolder.h"
#include "Core/HW/GCMemcard/GCMemcardDirectory.h"
#include "Core/HW/GCMemcard/GCMemcardRaw.h"
#include "Core/Movie.h"
#include "Core/System.h"
#include "DiscIO/Titles/TMDReader.h"

namespace ExpansionInterface
{
namespace
{
DiscIO::Region RunningRegion()
{
  return NormalizeRegion(ConfigManager::GetInstance().GetRegion());
}

u32 RunningGameNumber()
{
  const ConfigManager& config = ConfigManager::GetInstance();
  if (config.GetTitleID() == IOS::HLE::SYSTEM_MENU_TITLE_ID)
    return 0;
  return Memcard::GameNumberOf(config.GetGameID());
}

// A movie that was recorded without saves must not find the player's.
bool NeedsOwnCard(const Movie::MovieManager& movie, SlotId slot)
{
  return movie.IsPlayingInput() && movie.IsConfigSaved() && movie.IsUsingMemcard(slot) &&
         movie.IsStartingFromClearSave();
}

void MoveAside(const std::string& path)
{
  if (!File::Rename(path, path + ".original"))
  {
    ALERT_WARNING("{0} is not a directory, failed to move to *.original.\n Verify your write "
                  "permissions or move the file outside of Corvane",
                  path);
    Memcard::ExitToProtectSaves();
  }
  ALERT_WARNING("{0} was not a directory, moved to *.original", path);
}
}  // namespace

CEXIMemoryCard::Folder CEXIMemoryCard::FolderForSlot(SlotId slot, MovieFolder movie_folder,
                                                     const Movie::MovieManager& movie)
{
  if (std::string path = GetInfoForGCIPathOverride(slot).Get(); !path.empty())
    return {std::move(path)};
  if (movie_folder == MovieFolder::Allowed && NeedsOwnCard(movie, slot))
  {
    return {fmt::format("{}{}/Movie/Card {}", File::GetUserPath(UserPathIndex::GCUserDir),
                        GetDirectoryForRegion(RunningRegion()), Memcard::SlotLetter(slot))};
  }
  return {.path = GetGCIFolderPath(slot, RunningRegion()), .migrate = true};
}

std::unique_ptr<Memcard::MemoryCardStore> CEXIMemoryCard::OpenRawStore(u16 megabits) const
{
  std::string path = NeedsOwnCard(m_system.GetMovie(), m_slot)
                         ? fmt::format("{}Movie{}.raw", File::GetUserPath(UserPathIndex::GCUserDir),
                                       Memcard::SlotLetter(m_slot))
                         : GetMemcardPath(m_slot, RunningRegion(), megabits);
  return std::make_unique<Memcard::GCMemcardRaw>(std::move(path), m_slot, megabits,
                                                 m_system.GetSRAM());
}

std::unique_ptr<Memcard::MemoryCardStore>
CEXIMemoryCard::OpenFolderStore(const CardHeaderData& header) const
{
  const auto [path, migrate] = FolderForSlot(m_slot, MovieFolder::Allowed, m_system.GetMovie());
  const std::string folder = path + '/';
  if (!File::IsDirectory(path))
  {
    if (File::Exists(path))
      MoveAside(path);
    if (migrate)
      Memcard::ImportRawCard(folder, m_slot, RunningRegion());
    else
      File::CreateFullPath(folder);
  }
  return std::make_unique<Memcard::GCMemcardDirectory>(folder, m_slot, header, RunningGameNumber());
}
}  // namespace ExpansionInterface
