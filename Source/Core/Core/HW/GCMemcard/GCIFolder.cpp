/*
 * Handles the folder's files without building a card from them: finds a game's saves, picks unused
 * file names and unpacks a raw card into one file for each save. Listing reads just the entries
 * and compares file sizes, so no save data is loaded.
 */
#include "Core/HW/GCMemcard/GCIFolder.h"

#include <algorithm>

#include "Common/Alert.h"
#include "Common/FileSearch.h"
#include "Common/FileUtil.h"
#include "Core/Config/RegionPaths.h"
#include "Core/HW/GCMemcard/GCIFile.h"
#include "Core/HW/GCMemcard/GCMemcard.h"

namespace Memcard
{
u32 GameNumberOf(std::string_view game_id)
{
  // The length test guards the four bytes read below. An ID that starts with "ABCD" gives
  // 0x41424344.
  if (game_id.size() < sizeof(u32) || game_id == "00000000")
    return 0;
  return Common::ReadBigEndian<u32>(game_id.data());
}

std::vector<std::string> ListGCIFiles(const std::string& folder)
{
  return Common::DoFileSearch({folder}, {std::string(GCI_EXTENSION)});
}

std::vector<std::string> ListSavesOfGame(const std::string& folder, std::string_view game_id)
{
  std::vector<DirectoryEntry> entries;
  std::vector<std::string> paths;
  for (const std::string& path : ListGCIFiles(folder))
  {
    GCIFile save(path);
    // The entry must be read first, as the later tests use it. Of several files with the same
    // save, the first in the list is kept.
    if (save.ReadEntry() && save.entry.game_code == GameNumberOf(game_id) &&
        save.entry.block_count <= GCIFile::MAX_BLOCKS &&
        File::GetSize(path) == save.ExpectedFileSize() &&
        std::ranges::none_of(entries, [&](const auto& entry) { return save.SameSave(entry); }))
    {
      entries.push_back(save.entry);
      paths.push_back(path);
    }
  }
  return paths;
}

std::string UnusedGCIPath(std::string stem)
{
  // If save.gci and save0.gci exist, the stem "save" ends up as save00.gci.
  while (File::Exists(stem + std::string(GCI_EXTENSION)))
    stem += '0';
  return stem.append(GCI_EXTENSION);
}

void ImportRawCard(const std::string& folder, SlotId slot, DiscIO::Region region)
{
  File::CreateFullPath(folder);
  const std::string card_path = GetMemcardPath(slot, region);
  if (!File::Exists(card_path))
    return;
  const auto [validity, card] = GCMemcard::Open(card_path);
  if (!card)
  {
    LOG_ERROR(EXI, "{} is damaged ({:#x}); its saves were not imported", card_path,
              validity.problems);
    return;
  }

  for (size_t index = 0; index < DIRECTORY_ENTRIES; ++index)
  {
    const std::optional<ExportedSave> save = card->ExtractSave(index);
    // Unused entries and saves whose chain leaves the card's save area yield nothing, and the
    // others are still imported.
    if (!save)
      continue;
    // The name is chosen anew for each save, after the previous one was stored, so two saves with
    // the same export name both survive.
    const std::string path = UnusedGCIPath(folder + MakeExportFileName(save->entry));
    if (StoreSaveFile(path, *save, ExportFormat::GCI) != StoreResult::Stored)
      ALERT_WARNING("Failed to write save contents to {}", path);
  }
}
}  // namespace Memcard
