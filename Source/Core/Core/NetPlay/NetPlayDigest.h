// The digest by which netplay players compare their copies of a game.

#pragma once

#include <functional>
#include <string>

namespace NetPlay
{
// The SHA-1 of the disc data (of the file itself for anything that is not a disc image) as 40
// lower-case hexadecimal digits; empty when the file cannot be read or `progress`, told the percent
// done after each piece, answers false.
std::string DigestDiscImage(const std::string& path, const std::function<bool(int)>& progress);
}  // namespace NetPlay
