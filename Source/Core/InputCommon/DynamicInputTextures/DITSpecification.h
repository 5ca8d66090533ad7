// Version 1 of the description files of dynamic input textures.

#pragma once

#include <string>
#include <vector>

#include <picojson.h>

#include "InputCommon/DynamicInputTextures/DITConfiguration.h"

namespace InputCommon::DynamicInputTextures
{
// Appends the file's textures until the first fault, which it logs; false then.
bool ProcessSpecificationV1(const picojson::object& root, const std::string& base_path,
                            const std::string& path, std::vector<DITOutputTexture>& textures);
}  // namespace InputCommon::DynamicInputTextures
