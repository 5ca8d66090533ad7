// The settings layer that puts the netplay host's settings in force on every machine for the
// length of one netplay game.

#pragma once

#include <memory>

#include "Common/Config/ConfigLayer.h"
#include "Core/NetPlay/NetPlayProto.h"

class NetPlayConfigLoader final : public ConfigLayerLoader
{
public:
  explicit NetPlayConfigLoader(NetPlay::GameSettings settings);

  void Load(ConfigLayer& layer) override;
  void Save(const ConfigLayer&) override {}

private:
  void LoadStrictSettings(ConfigLayer& layer) const;
  void LoadSaveRedirection(ConfigLayer& layer) const;

  const NetPlay::GameSettings m_settings;
};

std::unique_ptr<ConfigLayerLoader> CreateNetPlayConfigLoader(NetPlay::GameSettings settings);
