// The fixture of the tests that hold each back end with a GPU against the software renderer.

#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Support/DriverChecks.h"

using Settings = std::vector<std::string>;

class HardwareBackend : public testing::TestWithParam<const char*>
{
protected:
  // As exact as a GPU can be made to draw, with the driver's checks on.
  static Settings Exact(Settings settings = {})
  {
    settings.insert(settings.begin(),
                    {Support::DriverChecks::SETTING, "Graphics.Enhancements.ForceTrueColor=False",
                     "Graphics.Hacks.FastTextureSampling=False",
                     "Graphics.Settings.SafeTextureCacheColorSamples=0",
                     "Graphics.Settings.ShaderCache=False"});
    return settings;
  }

private:
  Support::DriverChecks m_checks;
};
