// Tells from an OpenGL driver's own words which driver it is, for the table of driver bugs.

#pragma once

#include <string>

#include "VideoCommon/Gfx/DriverBugs.h"

namespace OGL
{
DriverInfo IdentifyDriver(const std::string& vendor, const std::string& renderer,
                          const std::string& version);

// Reports the driver of the current context.
void DetectDriver();
}  // namespace OGL
