/*
 * Keeps a list of patches and swaps their bytes with those in guest memory. A patch that applies
 * once is written at once, and its record then holds the replaced bytes, so applying it again
 * takes it back. One for each frame is only registered by index with the patch engine. Because of
 * this swapping and these indices, the order of steps in adding, disabling and removing matters.
 */
#include "Core/Debugger/MemoryPatches.h"

#include <algorithm>
#include <utility>

#include "Common/Align.h"
#include "Common/Swap.h"
#include "Core/Cheats/PatchEngine.h"
#include "Core/Core.h"
#include "Core/PowerPC/MMU.h"
#include "Core/PowerPC/PowerPC.h"
#include "Core/System.h"

namespace
{
using PowerPC::MMU;
using enum MemoryPatch::ApplyType;

// Guest order: 0x38600001 becomes 38 60 00 01.
std::vector<u8> BytesOf(u32 value)
{
  std::vector<u8> bytes(sizeof(value));
  Common::WriteBigEndian<u32>(bytes.data(), value);
  return bytes;
}
}  // namespace

void MemoryPatches::SetPatch(const Guard& guard, u32 address, u32 value)
{
  Add(guard, address, BytesOf(value), Once);
}

void MemoryPatches::SetPatch(const Guard& guard, u32 address, std::vector<u8> bytes)
{
  // Removal comes first, so that an enabled old patch puts its bytes back before the new one saves
  // what lies there.
  UnsetPatch(guard, address);
  Add(guard, address, std::move(bytes), Once);
}

void MemoryPatches::SetFramePatch(const Guard& guard, u32 address, u32 value)
{
  Add(guard, address, BytesOf(value), EachFrame);
}

void MemoryPatches::SetFramePatch(const Guard& guard, u32 address, std::vector<u8> bytes)
{
  UnsetPatch(guard, address);
  Add(guard, address, std::move(bytes), EachFrame);
}

void MemoryPatches::Add(const Guard& guard, u32 address, std::vector<u8> bytes,
                        MemoryPatch::ApplyType type)
{
  m_patches.push_back({.address = address, .value = std::move(bytes), .type = type});
  // The patch must be in the list already, since Patch finds it by index.
  Patch(guard, m_patches.size() - 1);
}

bool MemoryPatches::HasEnabledPatch(u32 address) const
{
  return std::ranges::any_of(m_patches, [address](const MemoryPatch& patch) {
    return patch.address == address && patch.enabled;
  });
}

void MemoryPatches::SetEnabled(const Guard& guard, size_t index, bool enabled)
{
  // Patch swaps, so calling it without a real change would turn an applied patch into a removed
  // one, or the reverse.
  if (std::exchange(m_patches[index].enabled, enabled) != enabled)
    Patch(guard, index);
}

void MemoryPatches::RemovePatch(const Guard& guard, size_t index)
{
  // Disabling puts the replaced bytes back while the record still holds them. UnPatch then needs
  // the index before the erasure shifts the later patches down by one.
  DisablePatch(guard, index);
  UnPatch(index);
  m_patches.erase(m_patches.begin() + index);
}

void MemoryPatches::UnsetPatch(const Guard& guard, u32 address)
{
  const auto patch = std::ranges::find(m_patches, address, &MemoryPatch::address);
  if (patch != m_patches.end())
    RemovePatch(guard, patch - m_patches.begin());
}

// Newest first, or a patch that lies over another would put that one's bytes back.
void MemoryPatches::ClearPatches(const Guard& guard)
{
  while (!m_patches.empty())
    RemovePatch(guard, m_patches.size() - 1);
}

void PPCMemoryPatchList::ApplyExistingPatch(const Guard& guard, size_t index)
{
  // Without store_old the record keeps its bytes, so this may be repeated any number of times.
  ApplyMemoryPatchBytes(guard, m_patches[index].value, m_patches[index].address, false);
}

void PPCMemoryPatchList::Patch(const Guard& guard, size_t index)
{
  MemoryPatch& patch = m_patches[index];
  if (patch.type == EachFrame)
    PatchEngine::AddFramePatchIndex(index);
  else
    ApplyMemoryPatchBytes(guard, patch.value, patch.address, true);
}

void PPCMemoryPatchList::UnPatch(size_t index)
{
  PatchEngine::RemoveFramePatchIndex(index);
}

void ApplyMemoryPatchBytes(const Core::CPUThreadGuard& guard, std::span<u8> bytes, u32 address,
                           bool store_old)
{
  if (!MMU::HostIsRAMAddress(guard, address))
    return;

  bool word_changed = false;
  for (u8& byte : bytes)
  {
    if (const u8 old = MMU::HostReadU8(guard, address); old != byte)
    {
      // The exchange leaves the old byte in the caller's buffer. With 11 in memory and 22 in the
      // patch, the first call leaves 22 and 11, the second 11 and 22 again.
      MMU::HostWriteU8(guard, store_old ? std::exchange(byte, old) : byte, address);
      word_changed = true;
    }

    // The word is taken before the address moves on. Six changed bytes from 0x80003002 give two
    // invalidations: for 0x80003000 once the address reaches 0x80003004, and for 0x80003004 after
    // the last byte.
    const u32 word = Common::AlignDown(address++, sizeof(u32));
    const bool word_done = address % sizeof(u32) == 0 || &byte == &bytes.back();
    // The exchange also resets the flag for the next word, and a word in which nothing differed is
    // left alone.
    if (word_done && std::exchange(word_changed, false))
      guard.GetSystem().GetPowerPC().ScheduleCacheLineInvalidation(word);
  }
}
