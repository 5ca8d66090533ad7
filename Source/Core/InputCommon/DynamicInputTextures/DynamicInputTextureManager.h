// The running game's dynamic input textures: the description files of its packs, and the textures
// painted from them with the user's bindings into the custom-texture folder.

#pragma once

#include <string>
#include <vector>

#include "InputCommon/DynamicInputTextures/DITConfiguration.h"

class IniDocument;

namespace InputCommon
{
class DynamicInputTextureManager
{
public:
  DynamicInputTextureManager();
  ~DynamicInputTextureManager();

  // Reads the running game's description files anew.
  void Load();
  // Paints every texture for the named controllers' bindings in the document and writes them, with
  // the marker that ties each folder to the game.
  void GenerateTextures(const IniDocument& document, const std::vector<std::string>& controllers);

  const std::vector<DynamicInputTextures::DITConfiguration>& GetConfigurations() const
  {
    return m_configurations;
  }

private:
  std::vector<DynamicInputTextures::DITConfiguration> m_configurations;
};
}  // namespace InputCommon
