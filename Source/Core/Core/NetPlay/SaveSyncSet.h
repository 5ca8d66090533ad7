// The save data that a netplay host gathers for a start, held while its messages are built.

#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Common/CommonTypes.h"
#include "Core/IOS/FS/FileSystem.h"
#include "Core/IOS/WiiSave/WiiSave.h"

namespace UICommon
{
class GameFile;
}

namespace NetPlay
{
struct SaveSyncSet
{
  // The number of save messages that follow the announcement.
  u8 save_count = 0;
  std::shared_ptr<const UICommon::GameFile> game;
  bool has_wii_save = false;
  std::unique_ptr<IOS::HLE::FS::FileSystem> configured_fs;
  std::optional<std::vector<u8>> mii_data;
  std::vector<std::pair<u64, std::unique_ptr<WiiSave::Storage>>> wii_saves;
  // The target folder of a game-mod descriptor's save-game redirect.
  std::optional<std::string> redirected_save;
};
}  // namespace NetPlay
