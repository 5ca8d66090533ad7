// The guest addresses that a debugger's user has named in order to keep an eye on them.

#pragma once

#include <span>
#include <string>
#include <vector>

#include "Common/CommonTypes.h"

struct Watch
{
  u32 address = 0;
  std::string name;
  bool enabled = true;
  bool locked = false;
};

// An index must be valid; only GetWatch checks it.
class Watches
{
public:
  // Renames the watch at the address if there is one. Answers its index.
  size_t SetWatch(u32 address, std::string name);
  const Watch& GetWatch(size_t index) const { return m_watches.at(index); }
  const std::vector<Watch>& GetWatches() const { return m_watches; }
  bool HasEnabledWatch(u32 address) const;

  void UpdateWatch(size_t index, u32 address, std::string name);
  void UpdateWatchAddress(size_t index, u32 address) { m_watches[index].address = address; }
  void UpdateWatchName(size_t index, std::string name) { m_watches[index].name = std::move(name); }
  void SetWatchLocked(size_t index, bool locked) { m_watches[index].locked = locked; }
  void EnableWatch(size_t index) { m_watches[index].enabled = true; }
  void DisableWatch(size_t index) { m_watches[index].enabled = false; }

  void RemoveWatch(size_t index);
  void UnsetWatch(u32 address);
  void ClearWatches() { m_watches.clear(); }

  // A line a watch: its address in hexadecimal, a space and its name.
  std::vector<std::string> SaveToStrings() const;
  void LoadFromStrings(std::span<const std::string> lines);

private:
  std::vector<Watch> m_watches;
};
