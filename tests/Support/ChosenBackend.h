// The video back end that a test starts on its own thread, without a machine, as the runner does.

#pragma once

#include <string>

#include "Common/WindowInfo.h"

namespace Support
{
// Chooses the back end in fresh settings. When it goes, it ends the run and forgets the settings.
class ChosenBackend
{
public:
  explicit ChosenBackend(const std::string& name);
  ~ChosenBackend();
  ChosenBackend(const ChosenBackend&) = delete;
  ChosenBackend& operator=(const ChosenBackend&) = delete;

  // On the window, or on none.
  static bool Start(const WindowInfo& window = {});
  // Ends the run, if there is one.
  static void Stop();
};
}  // namespace Support
