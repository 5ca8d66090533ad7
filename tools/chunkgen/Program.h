// A DOL as the translation sees it: its code cut into chunks, and the addresses in that code which
// the rest of the program seems to know.

#pragma once

#include <expected>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "Core/PowerPC/StaticRecomp/ModuleABI.h"

namespace ChunkGen
{
class Program
{
public:
  // A message when the file is no well-formed DOL.
  static std::expected<Program, std::string> Read(std::span<const u8> dol);

  u32 GetEntry() const { return m_entry; }
  // Both are in ascending order.
  std::span<const StaticRecompRange> GetCodeRanges() const { return m_code_ranges; }
  std::span<const StaticRecompRange> GetChunks() const { return m_chunks; }

  // Null outside the code.
  const StaticRecompRange* FindChunk(u32 address) const;
  // Empty unless one section has them all.
  std::span<const u8> BytesAt(u32 address, u32 size) const;
  u32 WordAt(u32 address) const;

  // The targets of calls, and of branches from other chunks.
  const std::set<u32>& GetBranchTargets() const { return m_branch_targets; }
  // What function pointers and jump tables may hold. A guess, on which only speed depends.
  const std::set<u32>& GetPointedAddresses() const { return m_pointed_addresses; }

private:
  struct Section
  {
    u32 address;
    std::span<const u8> bytes;
  };

  std::string ReadSections(std::span<const u8> dol);
  void CutIntoChunks();
  bool IsInstructionAddress(u32 address) const;
  void FindBranchTargets();
  void FindStoredPointers();
  void FindComputedPointers();
  void AddRelativeJumpTable(u32 table);

  u32 m_entry = 0;
  std::vector<Section> m_sections;
  std::vector<StaticRecompRange> m_code_ranges;
  std::vector<StaticRecompRange> m_chunks;
  std::set<u32> m_branch_targets;
  std::set<u32> m_pointed_addresses;
};
}  // namespace ChunkGen
