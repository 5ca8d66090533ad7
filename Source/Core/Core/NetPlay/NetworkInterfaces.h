// The host's IPv4 network adapters, for the addresses that a netplay host tells its players.

#pragma once

#include <string>
#include <utility>
#include <vector>

namespace NetPlay
{
// Each adapter's name and first address; loopback adapters are left out.
std::vector<std::pair<std::string, std::string>> ListNetworkInterfaces();
}  // namespace NetPlay
