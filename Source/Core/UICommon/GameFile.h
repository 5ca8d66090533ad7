// One entry of the game list: what is known of a game file without opening it again.

#pragma once

#include <string>

#include "Common/CommonTypes.h"
#include "DiscIO/Enums.h"

namespace UICommon
{
enum class GamePlatform : u8
{
  GameCubeDisc = 0,
  Triforce = 1,
  WiiDisc = 2,
  WiiWAD = 3,
  ELFOrDOL = 4,
};

class GameFile
{
public:
  bool IsWii() const
  {
    return platform == GamePlatform::WiiDisc || platform == GamePlatform::WiiWAD;
  }

  GamePlatform platform = GamePlatform::GameCubeDisc;
  // A game-mod descriptor names another file.
  bool is_mod_descriptor = false;
  u64 title_id = 0;
  std::string game_id;
  u16 revision = 0;
  DiscIO::Region region = DiscIO::Region::Unknown;
  std::string file_path;
};
}  // namespace UICommon
