// --set: edits config.ini line by line, so that its comments and unknown keys stay as they are.

#pragma once

#include "UICommon/FrontendSettings.h"

namespace Launcher
{
// Each assignment reads key=value. Returns the new settings; when those carry an error, which is a
// whole line for the player, the file has not been touched.
FrontendSettings ApplyAssignments(std::string_view user_directory,
                                  std::span<const std::string> assignments);
}  // namespace Launcher
