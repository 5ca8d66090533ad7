// The settings layer that puts a movie's recorded settings in force while it plays.

#pragma once

#include "Common/Config/ConfigLayer.h"
#include "Core/Movie.h"

namespace Movie
{
// The present values of the settings on which a run's outcome depends.
RecordedSettings CaptureSettings();
}  // namespace Movie

class MovieConfigLoader final : public ConfigLayerLoader
{
public:
  explicit MovieConfigLoader(Movie::RecordedSettings settings);

  void Load(ConfigLayer& layer) override;
  void Save(const ConfigLayer&) override {}

private:
  const Movie::RecordedSettings m_settings;
};
