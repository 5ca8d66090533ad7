// Action Replay codes: lists of word pairs in the format of the cheat device, which write, fill,
// add to, copy or guard guest memory. The active codes run once a video field on the CPU thread.

#pragma once

#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "Common/CommonTypes.h"

class IniDocument;

namespace Core
{
class CPUThreadGuard;
}

namespace ActionReplay
{
struct AREntry
{
  u32 command_address = 0;
  u32 value = 0;

  bool operator==(const AREntry&) const = default;
};

struct ARCode
{
  std::string name;
  std::vector<AREntry> ops;
  bool enabled = false;
  bool default_enabled = false;
  bool user_defined = false;

  bool operator==(const ARCode&) const = default;
};

struct InvalidLine
{
};
// A plain line, the 13 characters of an encrypted one without its dashes, or neither.
using CodeLine = std::variant<AREntry, std::string, InvalidLine>;
CodeLine ParseCodeLine(std::string_view line);

std::vector<ARCode> LoadCodes(const IniDocument& global_ini, const IniDocument& local_ini);
// The enabled codes become the active ones; while cheats are off, no code is active.
void ApplyCodes(std::span<const ARCode> codes);
void LoadAndApplyCodes(const IniDocument& global_ini, const IniDocument& local_ini);
std::vector<ARCode> ApplyCodesAndReturnActive(std::span<const ARCode> codes);

// The codes that a netplay session agreed on, and their activation when the title boots.
void SetSyncedCodes(std::span<const ARCode> codes);
void ActivateSyncedCodes();

// 0 while cheats are off.
size_t CountActiveCodes();
// One pass over the active codes; a code that fails leaves the list.
void RunActiveCodes(const Core::CPUThreadGuard& guard);
bool RunCode(const Core::CPUThreadGuard& guard, const ARCode& code);
}  // namespace ActionReplay
