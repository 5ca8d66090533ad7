// Turns the player's disc image into the folder Game beside the programs. The disc is extracted
// into a staging folder, which takes the place of Game only once it has been verified.

#pragma once

#include <atomic>
#include <mutex>
#include <optional>
#include <string>

#include "Common/CommonTypes.h"

namespace Launcher
{
// Shared between the import and whoever watches it.
struct ExtractionState
{
  // Set by the caller, and cleared by the import once its final texts are in place.
  std::atomic<bool> busy = false;
  std::atomic<u32> entries_done = 0;
  std::atomic<u32> entries_total = 1;

  std::mutex mutex;
  std::string message;
  std::string error;
  std::optional<std::string> result_folder;

  bool print_progress = false;
};

// True when the game folder is ready and named in default-game.txt.
bool ExtractDisc(const std::string& image_path, const std::string& launcher_folder,
                 ExtractionState& state);
}  // namespace Launcher
