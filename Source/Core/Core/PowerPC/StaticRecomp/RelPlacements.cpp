/*
 * Finds the relocatable modules in guest memory and keeps a list that ties the place of each
 * section to the address it was translated for. Rescan builds the list anew from the headers and
 * section tables in MEM1, and ToModuleAddress only searches it, so its answers are as old as the
 * last scan. A module adds all of its listed sections or none.
 */
#include "Core/PowerPC/StaticRecomp/RelPlacements.h"

#include <algorithm>
#include <utility>

#include "Common/Swap.h"
#include "Core/PowerPC/StaticRecomp/RecompiledModule.h"

namespace
{
using Word = Common::BigEndian<u32>;

struct RelHeader
{
  Word module_id;
  Word links[2];
  Word num_sections;
  Word section_info_offset;
  Word name[2];
  Word version;
};
static_assert(offsetof(RelHeader, version) == 0x1C);

struct RelSectionInfo
{
  static constexpr u32 EXECUTABLE = 1;

  Word offset;
  Word size;
};

// Does no check of its own beyond the first byte: the caller must know that the whole record fits.
// Find sees to that by keeping the end of the section table inside MEM1.
template <typename Record>
const Record& RecordAt(std::span<const u8> mem1, u64 offset)
{
  return *reinterpret_cast<const Record*>(&mem1[offset]);
}

bool Matches(const RelHeader& header, const StaticRecompRelModule& module)
{
  return header.module_id == module.module_id && header.num_sections == module.num_sections &&
         header.section_info_offset == module.section_info_offset &&
         header.version == module.version;
}
}  // namespace

bool RelPlacements::Rescan(std::span<const StaticRecompRelModule> modules, std::span<const u8> mem1)
{
  std::vector<Placement> found;
  for (const StaticRecompRelModule& module : modules)
    std::ranges::copy(Find(module, mem1), std::back_inserter(found));
  // The new list is copied in, not moved, because it is still needed for the comparison with the
  // old one.
  return std::exchange(m_placements, found) != found;
}

std::vector<RelPlacements::Placement> RelPlacements::Find(const StaticRecompRelModule& module,
                                                          std::span<const u8> mem1)
{
  // With the table at 0x4C and 3 sections of 8 bytes each, MEM1 must reach at least 0x64 bytes
  // past the header.
  const u64 table_end = module.section_info_offset + sizeof(RelSectionInfo) * module.num_sections;
  for (u32 offset = 0; offset + table_end <= mem1.size(); offset += sizeof(u32))
  {
    if (!Matches(RecordAt<RelHeader>(mem1, offset), module))
      continue;
    // Four equal fields can also turn up in a stale copy or in plain data, so a match whose
    // section table does not hold up lets the search go on.
    if (auto placements = ReadSectionTable(module, mem1, offset); !placements.empty())
      return placements;
  }
  return {};
}

std::vector<RelPlacements::Placement>
RelPlacements::ReadSectionTable(const StaticRecompRelModule& module, std::span<const u8> mem1,
                                u32 header_offset)
{
  std::vector<Placement> placements;
  for (const StaticRecompRelSection& section : SectionsOf(module))
  {
    const auto& info =
        RecordAt<RelSectionInfo>(mem1, header_offset + module.section_info_offset +
                                           sizeof(RelSectionInfo) * section.section_index);
    const u32 offset = info.offset & ~RelSectionInfo::EXECUTABLE;

    // Linking turns an offset from the header into a physical or an effective address.
    u32 address = offset;
    // For a header at 0x500000, an unrelocated offset of 0x100 gives 0x80500100. A physical
    // 0x500100 gives the same, and an effective 0x80500100 is past the size of MEM1 and stays as
    // it is.
    if (offset < module.relative_limit)
      address = CACHED_MEM1_BASE + header_offset + offset;
    else if (offset < mem1.size())
      address = CACHED_MEM1_BASE | offset;

    if (info.size != section.size || offset == 0 || address < CACHED_MEM1_BASE ||
        u64{address - CACHED_MEM1_BASE} + section.size > mem1.size())
    {
      return {};
    }
    placements.push_back(
        {section.module_id, section.section_index, section.address, address, section.size});
  }
  return placements;
}

std::optional<u32> RelPlacements::ToModuleAddress(u32 guest_address) const
{
  for (const Placement& placement : m_placements)
  {
    // The subtraction is unsigned, so one comparison tests both ends. In a section loaded at
    // 0x80500000, 0x80500010 gives 0x10, while 0x804FFFFC wraps to 0xFFFFFFFC and fails.
    if (const u32 offset = guest_address - placement.loaded_address; offset < placement.size)
      return placement.module_address + offset;
  }
  return std::nullopt;
}
