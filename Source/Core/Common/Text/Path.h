// UTF-8 paths to and from the standard library's. Constructing a std::filesystem::path straight
// from a std::string is not safe on Windows.

#pragma once

#include <filesystem>
#include <string>
#include <string_view>

std::filesystem::path StringToPath(std::string_view path);
std::string PathToString(const std::filesystem::path& path);
