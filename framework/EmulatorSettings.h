// The emulator's settings store and its log, for the length of a run.

#pragma once

#include "Common/Config/Config.h"
#include "framework/RunRequest.h"

namespace lumenforge
{
class EmulatorSettings
{
public:
  explicit EmulatorSettings(const std::string& user_directory);
  EmulatorSettings(const EmulatorSettings&) = delete;
  EmulatorSettings& operator=(const EmulatorSettings&) = delete;
  // Saves the emulator's own INI files.
  ~EmulatorSettings();

  // Writes the player's choices into the lowest layer, which a game's own settings may overrule.
  // Nothing is written when a back end is unknown.
  Outcome Apply(const RunRequest& request);

private:
  ConfigListenerHandle m_alert_listener;
};
}  // namespace lumenforge
