// The per-game memory patches of the running title, and the driver of every cheat facility: once a
// video field, on the CPU thread, it writes the game patches, the debugger's patches for each
// frame, starts the Gecko code handler and runs the Action Replay codes.

#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Common/CommonTypes.h"

class IniDocument;

namespace Core
{
class CPUThreadGuard;
class System;
}  // namespace Core

namespace PatchEngine
{
enum class PatchType : u32
{
  Patch8Bit = 0,
  Patch16Bit = 1,
  Patch32Bit = 2,
};

// The names of the types in the INI files, in the order of their values.
inline constexpr std::string_view PATCH_TYPE_NAMES[] = {"byte", "word", "dword"};

struct PatchEntry
{
  PatchType type = PatchType::Patch8Bit;
  u32 address = 0;
  u32 value = 0;
  u32 comparand = 0;
  bool conditional = false;

  bool operator==(const PatchEntry&) const = default;
};

struct Patch
{
  std::string name;
  std::vector<PatchEntry> entries;
  bool enabled = false;
  bool default_enabled = false;
  bool user_defined = false;

  bool operator==(const Patch&) const = default;
};

// "address:type:value" with an optional ":comparand"; an "=" may stand for the first ":".
std::optional<PatchEntry> ParsePatchLine(std::string line);
void LoadPatchSection(std::string_view section, std::vector<Patch>& patches,
                      const IniDocument& global_ini, const IniDocument& local_ini);
void LoadPatches();
void ApplyPatches(const Core::CPUThreadGuard& guard, const std::vector<Patch>& patches);

// False while the guest cannot take patches yet: translation is off or its stack is implausible.
bool ApplyFramePatches(Core::System& system);
void ApplyStartupPatches(Core::System& system);
void Shutdown();

// The debugger's memory patches that are written in every frame, by their index in its list. An
// index may be registered more than once. Removing one also moves the indices above it down by
// one, as the debugger's list closes the gap.
void AddFramePatchIndex(size_t index);
void RemoveFramePatchIndex(size_t index);
void ReapplyFramePatches(const Core::CPUThreadGuard& guard);
}  // namespace PatchEngine
