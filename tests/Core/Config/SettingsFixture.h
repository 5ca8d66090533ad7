// An empty user folder, and the settings store as the programs start it.

#pragma once

#include <gmock/gmock.h>

#include "Core/ConfigLoaders/BaseConfigLoader.h"
#include "Support/ScratchFolder.h"

class SettingsFixture : public testing::Test
{
protected:
  SettingsFixture() { Restart(); }
  ~SettingsFixture() override { ClearConfigLayers(); }

  static void Restart()
  {
    ClearConfigLayers();
    InitConfig();
    AddConfigLayer(CreateBaseConfigLoader());
  }

  // With the same line ends on both hosts.
  std::string ReadText(std::string_view name) const
  {
    std::string text = user.Read(name);
    std::erase(text, '\r');
    return text;
  }

  Support::ScratchUserFolder user;
};
