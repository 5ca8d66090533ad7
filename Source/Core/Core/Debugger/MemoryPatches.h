// Bytes that a debugger lays over guest memory, once or in every frame, and can take back.

#pragma once

#include <span>
#include <vector>

#include "Common/CommonTypes.h"

namespace Core
{
class CPUThreadGuard;
}

struct MemoryPatch
{
  enum class ApplyType
  {
    Once,
    EachFrame,
  };

  u32 address = 0;
  // While a patch that applies once is enabled, these are the bytes that it has replaced.
  std::vector<u8> value;
  bool enabled = true;
  ApplyType type = ApplyType::Once;
};

// The list alone; a derived class reaches the memory. An index must be valid.
class MemoryPatches
{
public:
  using Guard = Core::CPUThreadGuard;

  virtual ~MemoryPatches() = default;

  // The forms that take bytes first remove a patch at the same address; the others do not.
  void SetPatch(const Guard& guard, u32 address, u32 value);
  void SetPatch(const Guard& guard, u32 address, std::vector<u8> bytes);
  void SetFramePatch(const Guard& guard, u32 address, u32 value);
  void SetFramePatch(const Guard& guard, u32 address, std::vector<u8> bytes);

  const std::vector<MemoryPatch>& GetPatches() const { return m_patches; }
  bool HasEnabledPatch(u32 address) const;
  void EnablePatch(const Guard& guard, size_t index) { SetEnabled(guard, index, true); }
  void DisablePatch(const Guard& guard, size_t index) { SetEnabled(guard, index, false); }

  void RemovePatch(const Guard& guard, size_t index);
  // Removes the first patch at the address.
  void UnsetPatch(const Guard& guard, u32 address);
  void ClearPatches(const Guard& guard);

  // Writes the patch's bytes again.
  virtual void ApplyExistingPatch(const Guard& guard, size_t index) = 0;

protected:
  // After a patch was added, enabled or disabled.
  virtual void Patch(const Guard& guard, size_t index) = 0;
  // Before a patch leaves the list, and those behind it move up.
  virtual void UnPatch(size_t index) = 0;

  std::vector<MemoryPatch> m_patches;

private:
  void Add(const Guard& guard, u32 address, std::vector<u8> bytes, MemoryPatch::ApplyType type);
  void SetEnabled(const Guard& guard, size_t index, bool enabled);
};

// Patches at effective addresses. Those for each frame are registered with the patch engine, which
// writes them in every field until they are removed, even while they are disabled.
class PPCMemoryPatchList : public MemoryPatches
{
public:
  void ApplyExistingPatch(const Guard& guard, size_t index) override;

private:
  void Patch(const Guard& guard, size_t index) override;
  void UnPatch(size_t index) override;
};

// Writes those of the bytes that differ, and drops the code that was made from the old ones. With
// `store_old`, `bytes` receives what was there, so that a second call undoes the first.
void ApplyMemoryPatchBytes(const Core::CPUThreadGuard& guard, std::span<u8> bytes, u32 address,
                           bool store_old);
