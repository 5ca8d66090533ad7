/*
 * Keeps the watches in a plain vector, finds them by address, and turns them into lines of text
 * and back. LoadFromStrings adds through SetWatch, so a line whose address is already listed
 * renames that watch.
 */
#include "Core/Debugger/Watches.h"

#include <algorithm>
#include <sstream>

#include <fmt/core.h>

size_t Watches::SetWatch(u32 address, std::string name)
{
  const size_t index = std::ranges::find(m_watches, address, &Watch::address) - m_watches.begin();
  if (index == m_watches.size())
    m_watches.emplace_back();
  UpdateWatch(index, address, std::move(name));
  return index;
}

bool Watches::HasEnabledWatch(u32 address) const
{
  return std::ranges::any_of(m_watches, [address](const Watch& watch) {
    return watch.address == address && watch.enabled;
  });
}

void Watches::UpdateWatch(size_t index, u32 address, std::string name)
{
  UpdateWatchAddress(index, address);
  UpdateWatchName(index, std::move(name));
}

void Watches::RemoveWatch(size_t index)
{
  // The watches behind the erased one move down: once index 1 is gone, the watch at 3 is found at
  // 2.
  m_watches.erase(m_watches.begin() + index);
}

void Watches::UnsetWatch(u32 address)
{
  std::erase_if(m_watches, [address](const Watch& watch) { return watch.address == address; });
}

std::vector<std::string> Watches::SaveToStrings() const
{
  std::vector<std::string> lines;
  for (const Watch& watch : m_watches)
    lines.push_back(fmt::format("{:x} {}", watch.address, watch.name));
  return lines;
}

void Watches::LoadFromStrings(std::span<const std::string> lines)
{
  for (const std::string& line : lines)
  {
    std::istringstream stream(line);
    u32 address = 0;
    if (!(stream >> std::hex >> address))
      address = 0;

    // After an address that cannot be read the fail bit is set, and getline would then extract no
    // name.
    stream.clear();
    std::string name;
    std::getline(stream >> std::ws, name);
    SetWatch(address, std::move(name));
  }
}
