// Everything that the runtime needs to know, once the command line and the files have been checked.

#pragma once

#include "UICommon/FrontendSettings.h"

namespace lumenforge
{
struct RunRequest
{
  bool UsesStaticCore() const { return settings.cpu_core == "static"; }

  std::string user_directory;
  std::string game_folder;
  // The game folder's sys/main.dol, or the disc image that KV_BOOT_ISO names in its place.
  std::string boot_path;
  std::string title;
  // Without one, the static core runs nothing natively.
  std::optional<std::string> module;
  FrontendSettings settings;

  // Both may be empty.
  std::string audio_backend;
  std::string save_state;

  bool headless = false;
};
}  // namespace lumenforge
