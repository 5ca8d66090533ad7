/*
 * Writes the memory patches of active patches into guest memory and picks the savegame redirect.
 * ApplyGeneralMemoryPatches handles fixed addresses and searches through RAM, while
 * ApplyMemoryPatchesInRange handles ocarina patches and searches within the range it is given.
 * Values may come from host files, so m_file_source must be set on patches that name one.
 */
#include <bit>

#include "Common/Logging/Log.h"
#include "Core/Cheats/Riivolution/RiivolutionPatcher.h"
#include "Core/Core.h"
#include "Core/HLE/HLE.h"
#include "Core/HW/Memmap.h"
#include "Core/PowerPC/MMU.h"
#include "Core/System.h"

namespace Riivolution
{
namespace
{
using PowerPC::MMU;

constexpr u32 CACHED_BASE = 0x8000'0000;
constexpr u32 BLR = 0x4E80'0020;
constexpr u32 BRANCH = 0x4800'0000;
// A relative branch holds a signed, word-aligned displacement of 26 bits, so its target must lie
// within 32 MiB.
constexpr u32 BRANCH_OFFSET_MASK = 0x03FF'FFFC;

std::vector<u8> ValueOf(const Patch& patch, const Memory& memory)
{
  return memory.m_valuefile.empty() ? memory.m_value
                                    : patch.m_file_source->FileContents(memory.m_valuefile);
}

// An address that cannot be read counts as a mismatch; an empty list of bytes always matches.
bool MemoryHolds(const Core::CPUThreadGuard& guard, u32 address, std::span<const u8> bytes)
{
  for (size_t i = 0; i < bytes.size(); ++i)
  {
    const auto read = MMU::HostTryRead<u8>(guard, address + u32(i));
    if (!read || read->value != bytes[i])
      return false;
  }
  return true;
}

// An empty expected list means that the write is unconditional; otherwise all its bytes must match
// before anything is written.
void WriteMemoryPatch(const Core::CPUThreadGuard& guard, u32 address, std::span<const u8> value,
                      std::span<const u8> expected)
{
  if (value.empty() || (!expected.empty() && !MemoryHolds(guard, address, expected)))
    return;
  for (size_t i = 0; i < value.size(); ++i)
    MMU::HostTryWrite<u8>(guard, value[i], address + u32(i));

  // Hooks in the written range are removed, as one left there would act in place of the patched
  // code.
  const u32 size = u32(value.size());
  if (const u32 removed = HLE::UnpatchRange(guard.GetSystem(), address, address + size))
  {
    LOG_WARNING(HLE, "Riivolution memory patch overlaps {} HLE hook(s) at {:08x} (size: {})",
                removed, address, size);
  }
}

void ApplySearchPatch(const Core::CPUThreadGuard& guard, const Patch& patch, const Memory& memory,
                      u32 start, u32 length)
{
  // A zero align would keep the loop from advancing, and a length below the align would make the
  // subtraction wrap.
  if (memory.m_original.empty() || memory.m_align == 0 || length < memory.m_align)
    return;
  const std::vector<u8> value = ValueOf(patch, memory);
  for (u64 offset = 0; offset <= u64{length} - memory.m_align; offset += memory.m_align)
  {
    if (MemoryHolds(guard, start + u32(offset), memory.m_original))
    {
      // The original bytes have just been found here, so nothing is left to check. Only the first
      // match is patched.
      WriteMemoryPatch(guard, start + u32(offset), value, {});
      return;
    }
  }
}

// Turns the first blr from where the pattern is into a branch to the patch's own code.
void ApplyOcarinaPatch(const Core::CPUThreadGuard& guard, const Patch& patch, const Memory& memory,
                       u32 start, u32 length)
{
  const std::vector<u8> pattern = ValueOf(patch, memory);
  if (memory.m_offset == 0 || pattern.empty())
    return;
  for (u32 i = 0; i < length; i += 4)
  {
    if (!MemoryHolds(guard, start + i, pattern))
      continue;
    // Goes on with the same i, so the search for the blr starts at the pattern's first word.
    for (; i < length; i += 4)
    {
      const u32 address = start + i;
      const auto word = MMU::HostTryRead<u32>(guard, address);
      if (!word || word->value != BLR)
        continue;
      const u32 target = memory.m_offset | CACHED_BASE;
      // From 0x80001000 to 0x80002000 the word is 0x48001000; the other way round it is
      // 0x4BFFF000.
      MMU::HostTryWrite<u32>(guard, ((target - address) & BRANCH_OFFSET_MASK) | BRANCH, address);
      if (HLE::UnpatchRange(guard.GetSystem(), address, address + 4) != 0)
        LOG_WARNING(HLE, "Riivolution ocarina patch overlaps HLE hook at {}", address);
      return;
    }
    return;
  }
}
}  // namespace

void ApplyMemoryPatchesInRange(const Core::CPUThreadGuard& guard, std::span<const Patch> patches,
                               u32 address, u32 length)
{
  for (const Patch& patch : patches)
  {
    for (const Memory& memory : patch.m_memory_patches)
    {
      if (memory.m_ocarina)
        ApplyOcarinaPatch(guard, patch, memory, address, length);
      else if (memory.m_search)
        ApplySearchPatch(guard, patch, memory, address, length);
    }
  }
}

void ApplyGeneralMemoryPatches(const Core::CPUThreadGuard& guard, std::span<const Patch> patches)
{
  // Rounded up to a power of two: 24 MiB becomes 32 MiB. Addresses in it that cannot be read
  // simply never match.
  const u32 ram_size = std::bit_ceil(guard.GetSystem().GetMemory().GetRamSizeReal());
  for (const Patch& patch : patches)
  {
    for (const Memory& memory : patch.m_memory_patches)
    {
      if (memory.m_ocarina)
        continue;
      if (memory.m_search)
        ApplySearchPatch(guard, patch, memory, CACHED_BASE, ram_size);
      else if (memory.m_offset != 0)
        WriteMemoryPatch(guard, memory.m_offset | CACHED_BASE, ValueOf(patch, memory),
                         memory.m_original);
    }
  }
}

// The first patch with a savegame entry decides, by its first entry alone. If that path does not
// resolve there is no redirect, and later patches are not tried.
std::optional<SavegameRedirect> ExtractSavegameRedirect(std::span<const Patch> patches)
{
  for (const Patch& patch : patches)
  {
    if (patch.m_savegame_patches.empty())
      continue;
    const Savegame& savegame = patch.m_savegame_patches.front();
    if (const std::optional<std::string> path =
            patch.m_file_source->ResolveSavePath(savegame.m_external))
    {
      return SavegameRedirect{*path, savegame.m_clone};
    }
    return std::nullopt;
  }
  return std::nullopt;
}
}  // namespace Riivolution
