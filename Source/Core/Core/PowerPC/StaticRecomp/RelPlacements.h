// Where the game has loaded the relocatable modules (RELs) that the recompiled module covers, which
// need not be where they were translated for.

#pragma once

#include <optional>
#include <span>
#include <vector>

#include "Core/PowerPC/StaticRecomp/ModuleABI.h"

class RelPlacements
{
public:
  // Searches MEM1 for the RELs' headers. True when a section has come, gone or moved.
  bool Rescan(std::span<const StaticRecompRelModule> modules, std::span<const u8> mem1);

  // The address itself outside every placed section.
  u32 ToGuestAddress(u32 module_address) const
  {
    for (const Placement& placement : m_placements)
    {
      if (const u32 offset = module_address - placement.module_address; offset < placement.size)
        return placement.loaded_address + offset;
    }
    return module_address;
  }

  std::optional<u32> ToModuleAddress(u32 guest_address) const;

private:
  struct Placement
  {
    bool operator==(const Placement&) const = default;

    u32 module_id;
    u32 section_index;
    u32 module_address;
    u32 loaded_address;
    u32 size;
  };

  // Both are empty unless every section is there.
  static std::vector<Placement> Find(const StaticRecompRelModule& module, std::span<const u8> mem1);
  static std::vector<Placement> ReadSectionTable(const StaticRecompRelModule& module,
                                                 std::span<const u8> mem1, u32 header_offset);

  std::vector<Placement> m_placements;
};
