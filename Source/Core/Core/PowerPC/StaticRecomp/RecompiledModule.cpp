/*
 * Loads a recompiled module and decides whether its record can be used. Load opens the library,
 * fetches the record through its export and passes it to CheckModuleRecord, which serves just as
 * well for a record that comes without a library. Versions are compared first, then the tables,
 * then the game, so that the later checks may rely on what the earlier ones have settled. A
 * refusal travels up as a string with its reason, and an empty string means that the check has
 * passed.
 */
#include "Core/PowerPC/StaticRecomp/RecompiledModule.h"

#include <algorithm>
#include <filesystem>

#include <fmt/format.h>

#include "Common/FileUtil.h"

namespace
{
using Ranges = std::span<const StaticRecompRange>;

constexpr u32 REL_HEADER_SIZE = 64;

// Ranges may touch but not overlap: {0x10, 0x20} may be followed by {0x20, 0x30}, but not by
// {0x1C, 0x30}. An empty range is refused, while an empty list passes, so callers test the count
// themselves.
bool AreAscending(Ranges ranges)
{
  u32 previous_end = 0;
  for (const auto [start, end] : ranges)
  {
    if (start >= end || start < previous_end)
      return false;
    previous_end = end;
  }
  return true;
}

bool Covers(Ranges ranges, u32 address)
{
  return std::ranges::any_of(ranges, [=](const auto& range) { return range.Contains(address); });
}

// Walks both lists once, side by side, so both must already be ascending. Code {0x100, 0x200} is
// tiled by {0x100, 0x180} and {0x180, 0x200}; a gap between the two, or a chunk that runs past
// 0x200, fails.
bool TilesExactly(Ranges chunks, Ranges code)
{
  auto chunk = chunks.begin();
  for (const auto [start, end] : code)
  {
    u32 position = start;
    for (; chunk != chunks.end() && chunk->start < end; ++chunk)
    {
      if (chunk->start != position || chunk->end > end)
        return false;
      position = chunk->end;
    }
    if (position != end)
      return false;
  }
  // A chunk left over here lies beyond the last code range.
  return chunk == chunks.end();
}

bool IsWellFormed(const StaticRecompRelModule& module, Ranges code)
{
  if (module.module_id == 0 || module.num_sections == 0 ||
      module.section_info_offset < REL_HEADER_SIZE || module.relative_limit < REL_HEADER_SIZE ||
      !module.section_ranges || module.section_range_count == 0)
  {
    return false;
  }
  return std::ranges::all_of(SectionsOf(module), [&](const StaticRecompRelSection& section) {
    // The sum is taken in 64 bits so that a section running past the top of the address space
    // cannot wrap to a small end. An end of exactly 2^32 is still allowed, and its last byte, end
    // - 1, fits in 32 bits again.
    const u64 end = u64{section.address} + section.size;
    return section.module_id == module.module_id && section.section_index < module.num_sections &&
           section.size != 0 && end <= u64{1} << 32 && Covers(code, section.address) &&
           Covers(code, u32(end - 1));
  });
}

bool HasWellFormedRelModules(const StaticRecompModuleInfo& record)
{
  // Count and pointer must agree: having neither is fine, but one without the other is refused.
  if (u32(record.rel_module_count) == 0 || !record.rel_modules)
    return u32(record.rel_module_count) == 0 && !record.rel_modules;
  return std::ranges::all_of(RelModulesOf(record), [&](const StaticRecompRelModule& module) {
    return IsWellFormed(module, CodeRangesOf(record));
  });
}

// The version fields and the state size must match before the rest of the record can be read by
// the layout known here.
std::string CheckVersions(const StaticRecompModuleInfo& record)
{
  if (record.abi_version != STATICRECOMP_ABI_VERSION)
    return fmt::format("abi_version {} != {}", record.abi_version, STATICRECOMP_ABI_VERSION);
  if (record.cpu_abi_version != STATICRECOMP_CPU_ABI_VERSION)
  {
    return fmt::format("cpu_abi_version {} != {}", record.cpu_abi_version,
                       STATICRECOMP_CPU_ABI_VERSION);
  }
  if (record.cpu_state_size != sizeof(CPUState))
  {
    return fmt::format("cpu_state_size {} != sizeof(CPUState) {}", record.cpu_state_size,
                       sizeof(CPUState));
  }
  return {};
}

std::string CheckTables(const StaticRecompModuleInfo& record)
{
  if (!record.dispatch || !record.code_ranges || u32(record.code_range_count) == 0)
    return "no dispatch entry or empty code ranges";
  // One of the eight characters must be a terminator, since the id is later compared and printed
  // as a C string. That leaves room for seven.
  if (record.game_id[0] == '\0' || std::ranges::count(record.game_id, '\0') == 0)
    return "invalid game_id";

  const Ranges code = CodeRangesOf(record);
  if (!AreAscending(code))
    return "malformed or overlapping code ranges";
  const u32 smc_count = u32(record.smc_range_count);
  if (smc_count != 0 && (!record.smc_ranges || !AreAscending({record.smc_ranges, smc_count})))
    return "malformed or overlapping SMC ranges";
  if (!record.chunk_ranges || u32(record.chunk_range_count) == 0 || !record.chunk_hashes)
    return "no chunk ranges/hashes (required for the SMC guard)";
  // The order matters: TilesExactly relies on chunks that AreAscending has accepted.
  if (!AreAscending(ChunkRangesOf(record)) || !TilesExactly(ChunkRangesOf(record), code))
    return "chunk ranges do not exactly tile code ranges";
  if (!HasWellFormedRelModules(record))
    return "malformed REL module metadata";
  if (!Covers(code, record.entry))
    return "entry point is not covered by the module";
  return {};
}

// Given a bare or relative name, the system's loader would search its own folders.
std::string MakeAbsolute(const std::string& path)
{
  std::error_code error;
  // The bytes of the path are taken as UTF-8 and come back as UTF-8, whatever the system's narrow
  // encoding. If no absolute path can be had, the given one is used as it is.
  const std::u8string absolute =
      std::filesystem::absolute(std::u8string(path.begin(), path.end()), error).u8string();
  return error ? path : std::string(absolute.begin(), absolute.end());
}
}  // namespace

std::string CheckModuleRecord(const StaticRecompModuleInfo* record, std::string_view game_id)
{
  if (!record)
    return "missing or null staticrecomp_get_module";
  if (std::string reason = CheckVersions(*record); !reason.empty())
    return reason;
  if (std::string reason = CheckTables(*record); !reason.empty())
    return reason;
  if (!game_id.empty() && game_id != record->game_id)
    return fmt::format("module game_id '{}' != running game '{}'", record->game_id, game_id);
  return {};
}

std::expected<RecompiledModule, RecompiledModule::Failure>
RecompiledModule::Load(const std::string& path, std::string_view game_id)
{
  if (path.empty() || !File::Exists(path))
    return std::unexpected(Failure{false, "there is no such file"});

  RecompiledModule module;
  if (!module.m_library.Open(MakeAbsolute(path)))
    return std::unexpected(Failure{false, LoadedLibrary::GetOpenError()});

  GetModuleFunction* get_module;
  // Without the export the record stays null, which the check below reports as a refused record
  // and not as a file that failed to open.
  if (module.m_library.GetSymbol("staticrecomp_get_module", &get_module))
    module.m_record = get_module();
  if (std::string reason = CheckModuleRecord(module.m_record, game_id); !reason.empty())
    return std::unexpected(Failure{true, std::move(reason)});
  return module;
}

SetMemWriteJournalFunction* RecompiledModule::GetJournalSetter() const
{
  SetMemWriteJournalFunction* setter;
  m_library.GetSymbol("ppc_set_mem_write_journal", &setter);
  return setter;
}
