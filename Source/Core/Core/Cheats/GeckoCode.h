// Gecko codes: cheat codes that a small program of our own, the code handler, carries out inside
// the console. The host copies the handler and the active codes into a window of low guest RAM and,
// once a video field, sends the processor into the handler as if the running code had called it.

#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "Common/CommonTypes.h"

class IniDocument;
class PointerWrap;

namespace Core
{
class CPUThreadGuard;
}

namespace Gecko
{
struct GeckoCode
{
  struct Code
  {
    u32 address = 0;
    u32 data = 0;
    std::string original_line;

    bool operator==(const Code&) const = default;
  };

  std::vector<Code> codes;
  std::string name;
  std::string creator;
  std::vector<std::string> notes;
  bool enabled = false;
  bool default_enabled = false;
  bool user_defined = false;

  bool operator==(const GeckoCode&) const = default;
};

enum class HandlerState : u32
{
  NotInstalled = 0,
  Installed = 1,
  Failed = 2,
};

// The window of guest RAM that the handler and its list occupy.
constexpr u32 INSTALLER_BASE_ADDRESS = 0x8000'1800;
constexpr u32 INSTALLER_END_ADDRESS = 0x8000'3000;
constexpr u32 ENTRY_POINT = 0x8000'18A8;
// Where the list must end; the word after it is the return address of the handler.
constexpr u32 CODE_LIST_END = 0x8000'2FF8;
constexpr u32 RETURN_ADDRESS = 0x8000'2FFC;
constexpr u32 MAX_HANDLER_SIZE = CODE_LIST_END - INSTALLER_BASE_ADDRESS;
// The entry instruction and the list's header must lie within the file.
constexpr u32 MIN_HANDLER_SIZE = ENTRY_POINT - INSTALLER_BASE_ADDRESS + 4 + 8;
constexpr const char* HANDLER_FILE_NAME = "codehandler.bin";

std::optional<GeckoCode::Code> ParseCodeLine(const std::string& line);
std::vector<GeckoCode> LoadCodes(const IniDocument& global_ini, const IniDocument& local_ini);

// The enabled codes become the active ones; while cheats are off, no code is active. Either way
// the handler is installed afresh before it next runs.
void SetActiveCodes(std::span<const GeckoCode> codes);
std::vector<GeckoCode> SetActiveCodesAndReturn(std::span<const GeckoCode> codes);
// The codes that a netplay session agreed on, and their activation when the title boots.
void SetSyncedCodes(std::span<const GeckoCode> codes);
void ActivateSyncedCodes();

// 0 while cheats are off.
size_t CountActiveCodes();
void Shutdown();
void DoState(PointerWrap& p);

// The handler comes from the system data folder unless another file is named, as tests do.
void SetHandlerPath(std::optional<std::string> path);
HandlerState InstallCodeHandler(const Core::CPUThreadGuard& guard);
// Once a field: installs the handler if it has to, and diverts the processor into it.
void RunCodeHandler(const Core::CPUThreadGuard& guard);
}  // namespace Gecko
