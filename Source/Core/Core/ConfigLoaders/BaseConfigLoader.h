// The loader of the base settings layer: the INI files in the user's Config folder, one for each
// group of settings, and the Wii's system settings.

#pragma once

#include <memory>

#include "Common/Config/ConfigLayer.h"

std::unique_ptr<ConfigLayerLoader> CreateBaseConfigLoader();

// False for controller configurations, which the input code saves by itself.
bool IsSettingSaveable(const SettingLocation& location);
