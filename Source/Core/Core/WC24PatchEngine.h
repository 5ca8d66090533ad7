// Host patches of the WiiConnect24 services: per-game settings that send the few channels which
// reach their servers by name to other hosts, for name lookups, download addresses and the Host
// header of outgoing web requests.

#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Common/CommonTypes.h"

class IniDocument;

namespace WC24PatchEngine
{
struct HostPatch
{
  std::string name;
  std::string source;
  std::string replacement;
  bool enabled = false;
  bool for_download = false;
};

// Loads the running title's patches afresh. Called whenever a title has booted.
void ReloadPatches();
// Reads the patches from game settings, for a title that has them.
void LoadPatches(const IniDocument& settings);
const std::vector<HostPatch>& GetPatches();

std::optional<std::string> FindReplacementHost(std::string_view host, bool for_download);
// The request with its Host header sent elsewhere, or none when nothing changes.
std::optional<std::vector<u8>> PatchHostHeader(std::span<const u8> data);
}  // namespace WC24PatchEngine
