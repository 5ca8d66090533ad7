// What a custom asset is made of: its files, each under the key that says what the file holds.

#pragma once

#include <filesystem>
#include <map>
#include <string>

namespace VideoCommon
{
// A path may be relative to the folder of the file that named it.
using AssetMap = std::map<std::string, std::filesystem::path>;
}  // namespace VideoCommon
