// config.ini: the player's choices, which the launcher edits and the runner applies.

#pragma once

#include <span>
#include <string>
#include <vector>

#include "Common/CommonTypes.h"
#include "UICommon/ControllerProfile.h"
#include "UICommon/Installation.h"

struct InternalResolution
{
  const char* text;
  int factor;
};

std::span<const InternalResolution> ListInternalResolutions();

struct FrontendSettings
{
  static constexpr size_t MAX_NICKNAME_BYTES = 30;
  static constexpr int MAX_BUFFER = 20;

  // Without a resolution it is the console's own.
  const InternalResolution& GetResolution() const;

  std::string resolution;
  // "Vulkan" or "OGL".
  std::string backend = "Vulkan";
  bool fullscreen = false;
  bool show_fps_in_title = true;
  // 1, 2, 4 or 8 samples.
  int msaa = 1;
  bool ssaa = false;
  // The base-2 logarithm of the sample count.
  int anisotropy = 0;
  bool vsync = false;
  // Auto, wide, standard or stretch.
  int aspect = 0;
  bool widescreen_hack = false;
  bool efb_access = true;
  bool mute = false;
  int volume = 100;
  // "static" or "jit".
  std::string cpu_core = "static";
  // The game patches, Action Replay and Gecko codes of the user's game settings.
  bool enable_cheats = false;
  // The graphics mods in Load/GraphicMods of the user directory.
  bool enable_mods = false;

  // The device chosen in the launcher. Only the list is stored.
  std::string selected_controller;
  std::vector<std::string> controller;
  ControllerLayout controller_layout = ControllerLayout::Auto;

  std::string nickname = "Player";
  std::string address = "127.0.0.1";
  int port = 2626;
  // "auto" or a number of frames.
  std::string buffer = "auto";

  // Empty when the settings were read successfully; otherwise the rest are the defaults.
  std::string error;
};

std::string GetFrontendSettingsPath(std::string_view user_directory);

// A key may stand in any section, and keys that are not known are ignored.
FrontendSettings ParseFrontendSettings(std::string_view text);
FrontendSettings LoadFrontendSettings(std::string_view user_directory, bool create_when_missing);

// Refuses settings that could not be read back. A failure leaves the old file as it was.
Outcome SaveFrontendSettings(std::string_view user_directory, const FrontendSettings& settings);

// Sets one key as a line of the file would.
Outcome SetFrontendSetting(FrontendSettings& settings, std::string_view key,
                           std::string_view value);
