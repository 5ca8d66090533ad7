// Writes the game's decoded textures to PNG files, each name once. Names that earlier runs left in
// the game's dump folder count as written.

#pragma once

#include <string>
#include <unordered_set>

#include "Common/CommonTypes.h"

class AbstractTexture;

class TextureDumper
{
public:
  void DumpTexture(const AbstractTexture& texture, std::string name, u32 level,
                   bool has_arbitrary_mipmaps);

private:
  void FindEarlierDumps(const std::string& folder);

  std::unordered_set<std::string> m_dumped_textures;
};
