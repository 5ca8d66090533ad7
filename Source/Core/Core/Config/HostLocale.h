// What the host's user has said about where they live and what they speak.

#pragma once

#include <string>
#include <vector>

namespace HostLocale
{
// A two-letter ISO 3166 code; empty where the host has no such setting.
std::string ReadGeographicRegion();
// Like "en-US", the most preferred first.
std::vector<std::string> ReadPreferredLocales();
}  // namespace HostLocale
