// Loads a recompiled guest module and checks its record. The runner does so before anything boots,
// and the static core again against the running game.

#pragma once

#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "Common/Host/LoadedLibrary.h"
#include "Core/PowerPC/StaticRecomp/ModuleABI.h"

// Why the record is refused, or nothing. An empty `game_id` accepts the module of any game.
std::string CheckModuleRecord(const StaticRecompModuleInfo* record, std::string_view game_id);

// A library whose record has passed the check. It stays loaded for as long as the object lives.
class RecompiledModule
{
public:
  struct Failure
  {
    // False when the file is missing or is no library; true when its record was refused.
    bool opened;
    std::string reason;
  };

  static std::expected<RecompiledModule, Failure> Load(const std::string& path,
                                                       std::string_view game_id);

  const StaticRecompModuleInfo& GetRecord() const { return *m_record; }
  // Null when the module lacks this export.
  SetMemWriteJournalFunction* GetJournalSetter() const;

private:
  LoadedLibrary m_library;
  const StaticRecompModuleInfo* m_record = nullptr;
};

inline std::span<const StaticRecompRange> CodeRangesOf(const StaticRecompModuleInfo& record)
{
  return {record.code_ranges, u32(record.code_range_count)};
}

inline std::span<const StaticRecompRange> ChunkRangesOf(const StaticRecompModuleInfo& record)
{
  return {record.chunk_ranges, u32(record.chunk_range_count)};
}

inline std::span<const StaticRecompRelModule> RelModulesOf(const StaticRecompModuleInfo& record)
{
  return {record.rel_modules, u32(record.rel_module_count)};
}

inline std::span<const StaticRecompRelSection> SectionsOf(const StaticRecompRelModule& module)
{
  return {module.section_ranges, module.section_range_count};
}
