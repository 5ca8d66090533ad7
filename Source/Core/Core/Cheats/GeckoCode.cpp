/*
 * Turns INI text into Gecko codes, keeps the active list, and puts that list with its handler into
 * guest RAM. The list is written to the guest during installation and not afterwards, so a change
 * to the active codes takes effect by resetting s_state to NotInstalled. RunCodeHandler then
 * installs on its next call, builds a frame below the interrupted stack and points the processor
 * at the handler. What the handler does from there happens when the guest resumes, after
 * RunCodeHandler has returned.
 */
#include "Core/Cheats/GeckoCode.h"

#include <mutex>

#include "Common/FileUtil.h"
#include "Common/IniDocument.h"
#include "Common/Logging/Log.h"
#include "Common/PointerWrap.h"
#include "Common/Text/Parse.h"
#include "Common/Text/StringUtil.h"
#include "Common/UserPaths.h"
#include "Core/Cheats/CodeLists.h"
#include "Core/Config/BootSettings.h"
#include "Core/Core.h"
#include "Core/PowerPC/JitInterface.h"
#include "Core/PowerPC/MMU.h"
#include "Core/PowerPC/PowerPC.h"
#include "Core/System.h"

namespace Gecko
{
namespace
{
using PowerPC::MMU;

constexpr std::string_view SECTION = "Gecko";

constexpr u32 INSTALLED_FLAG_ADDRESS = INSTALLER_BASE_ADDRESS + 7;
constexpr u32 COUNTER_START = 0xD01F'1BAD;
constexpr u32 LIST_HEADER = 0x00D0'C0DE;
constexpr u32 END_LINE_ADDRESS = 0xF000'0000;
constexpr u32 CACHE_LINE_SIZE = 32;

// The instruction that loads the upper half of the hardware registers' base.
constexpr u32 LOAD_GAMECUBE_REGISTERS = 0x3F00'CC00;
constexpr u32 LOAD_WII_REGISTERS = 0x3F00'CD00;

// The frame below the interrupted stack in which the host keeps what the return hook restores.
namespace Frame
{
// The highest field ends at 24 + 14 * 16 = 248, well inside the 504 bytes. The offsets are shared
// with the code that restores the registers, so both sides must change together.
constexpr u32 SIZE = 504;
constexpr u32 ALIGNMENT = 16;
constexpr u32 BACK_CHAIN = 0;
constexpr u32 STACK_POINTER = 8;
constexpr u32 PC = 12;
constexpr u32 LR = 16;
constexpr u32 CR = 20;
constexpr u32 FPRS = 24;
// f0 to f13, the floating-point registers that a PowerPC function may overwrite without saving
// them.
constexpr u32 FPR_COUNT = 14;
}  // namespace Frame

// SetActive, WriteCodeList and InstallCodeHandler use the shared state without locking, because
// their callers here already hold this mutex. It is not recursive, so they must not lock it again.
std::mutex s_mutex;
std::vector<GeckoCode> s_active_codes;
std::vector<GeckoCode> s_synced_codes;
HandlerState s_state = HandlerState::NotInstalled;
std::optional<std::string> s_handler_path;

// Expects s_mutex to be held. The state is reset even if the list comes out unchanged, which also
// gives a failed installation another try.
void SetActive(std::span<const GeckoCode> codes)
{
  Cheats::CopyEnabled(GetEnableCheatsSetting() ? codes : std::span<const GeckoCode>{},
                      s_active_codes);
  s_state = HandlerState::NotInstalled;
}

// The name line, after its "$": the name runs to the first "[", the creator from there to "]".
void ReadNameLine(std::string_view rest, GeckoCode& code)
{
  // "Max Coins [abc]" gives the name "Max Coins" and the creator "abc". Without a "[" the whole
  // rest is the name; without a "]" the creator runs to the end of the line.
  const size_t open = rest.find('[');
  code.name = StripWhitespace(rest.substr(0, open));
  if (open == std::string_view::npos)
    return;
  const std::string_view after = rest.substr(open + 1);
  code.creator = after.substr(0, after.find(']'));
}

// Compares whole aligned words, so just this exact load instruction is exchanged for the one that
// fits the running console; a load into another register stays as it is.
void PatchRegisterBase(const Core::CPUThreadGuard& guard, u32 size)
{
  const bool wii = guard.GetSystem().IsWii();
  const u32 wrong = wii ? LOAD_GAMECUBE_REGISTERS : LOAD_WII_REGISTERS;
  const u32 right = wii ? LOAD_WII_REGISTERS : LOAD_GAMECUBE_REGISTERS;
  for (u32 offset = 0; offset + 4 <= size; offset += 4)
  {
    const u32 address = INSTALLER_BASE_ADDRESS + offset;
    if (MMU::HostReadU32(guard, address) != wrong)
      continue;
    MMU::HostWriteU32(guard, right, address);
    LOG_NOTICE(ActionReplay, "Patching MMIO access at {:08x}", address);
  }
}

// Returns the address after the last line written, where the caller puts the end line.
u32 WriteCodeList(const Core::CPUThreadGuard& guard, u32 list_start)
{
  u32 next = list_start;
  for (const GeckoCode& code : s_active_codes)
  {
    const u32 needed = u32(code.codes.size() * 8);
    // Codes are written whole or not at all. With next at 0x80002FE8, 16 bytes remain: a code of
    // three lines (24 bytes) is passed over, and a later one of two lines still fits exactly. The
    // sum is taken in 64 bits so that it cannot wrap.
    if (u64{next} + needed > CODE_LIST_END)
    {
      LOG_NOTICE(ActionReplay,
                 "Too many GeckoCodes! Ran out of storage space in Game RAM. Could not write: "
                 "\"{}\". Need {} bytes, only {} remain.",
                 code.name, needed, CODE_LIST_END - next);
      continue;
    }
    for (const GeckoCode::Code& line : code.codes)
    {
      MMU::HostWriteU32(guard, line.address, next);
      MMU::HostWriteU32(guard, line.data, next + 4);
      next += 8;
    }
  }
  return next;
}
}  // namespace

// Both fields are hexadecimal; whatever follows the second one is ignored but survives in
// original_line.
std::optional<GeckoCode::Code> ParseCodeLine(const std::string& line)
{
  const std::vector<std::string> parts = SplitString(line, ' ');
  if (parts.size() < 2)
    return std::nullopt;
  GeckoCode::Code code;
  if (!TryParseUInt32(parts[0], &code.address, 16) || !TryParseUInt32(parts[1], &code.data, 16))
    return std::nullopt;
  code.original_line = line;
  return code;
}

std::vector<GeckoCode> LoadCodes(const IniDocument& global_ini, const IniDocument& local_ini)
{
  // Both files fill one list, so the local file's sections can also switch codes that came from
  // the global file.
  std::vector<GeckoCode> codes;
  for (const IniDocument* const ini : {&global_ini, &local_ini})
  {
    const bool is_local = ini == &local_ini;
    std::vector<std::string> lines;
    ini->GetLines(SECTION, &lines, false);
    std::erase_if(lines, [](const std::string& line) { return line.empty() || line[0] == '#'; });

    GeckoCode current;
    for (const std::string& line : lines)
    {
      // A "+" stands in front of the name line of a code that is on; the character after it is
      // taken for the "$", whatever it is.
      if (line[0] == '+' || line[0] == '$')
      {
        const size_t position = line[0] == '+' ? 1 : 0;
        // Lines ahead of the first name line were gathered in a nameless code, which is dropped
        // here.
        if (!current.name.empty())
          codes.push_back(current);
        current = {};
        current.enabled = position == 1;
        current.user_defined = is_local;
        // Skips one character for "$Name" and two for "+$Name". The limit matters for a line that
        // is just "+", where position 2 would lie past the end and substr would throw.
        ReadNameLine(std::string_view(line).substr(std::min(position + 1, line.size())), current);
      }
      else if (line[0] == '*')
      {
        current.notes.push_back(line.substr(1));
      }
      else
      {
        // A line that does not parse stays in its code, as a line of zeros.
        current.codes.push_back(ParseCodeLine(line).value_or(GeckoCode::Code{0, 0, line}));
      }
    }
    if (!current.name.empty())
      codes.push_back(current);

    // Has to follow the last push_back, since it looks entries up by name; it overrides the "+"
    // marks. The defaults are taken before the local file is read, so they show the global file's
    // choice.
    Cheats::ReadEnabledDisabledSections(*ini, SECTION, codes);
    if (!is_local)
      Cheats::RememberDefaults(codes);
  }
  return codes;
}

void SetActiveCodes(std::span<const GeckoCode> codes)
{
  std::lock_guard lock(s_mutex);
  SetActive(codes);
}

std::vector<GeckoCode> SetActiveCodesAndReturn(std::span<const GeckoCode> codes)
{
  std::lock_guard lock(s_mutex);
  SetActive(codes);
  return s_active_codes;
}

void SetSyncedCodes(std::span<const GeckoCode> codes)
{
  Cheats::CopyEnabled(codes, s_synced_codes);
}

// Every synced code, whatever its state; the patch engine has shut the handler down before.
void ActivateSyncedCodes()
{
  s_active_codes = s_synced_codes;
}

size_t CountActiveCodes()
{
  // The setting is read at each call, so codes left in the list count as none once cheats are
  // switched off.
  if (!GetEnableCheatsSetting())
    return 0;
  std::lock_guard lock(s_mutex);
  return s_active_codes.size();
}

void Shutdown()
{
  std::lock_guard lock(s_mutex);
  s_active_codes.clear();
  s_state = HandlerState::NotInstalled;
}

void DoState(PointerWrap& p)
{
  std::lock_guard lock(s_mutex);
  // Just the installation state is stored, not the codes. After loading an Installed state,
  // RunCodeHandler does not write the handler or the list again.
  p.Do(s_state);
}

void SetHandlerPath(std::optional<std::string> path)
{
  std::lock_guard lock(s_mutex);
  s_handler_path = std::move(path);
}

HandlerState InstallCodeHandler(const Core::CPUThreadGuard& guard)
{
  std::string data;
  const std::string path = s_handler_path.value_or(File::GetSysDirectory() + HANDLER_FILE_NAME);
  if (!File::ReadFileToString(path, data))
  {
    LOG_ERROR(ActionReplay, "Could not enable cheats because codehandler.bin was missing.");
    return HandlerState::Failed;
  }
  if (data.size() > MAX_HANDLER_SIZE)
  {
    LOG_ERROR(ActionReplay, "codehandler.bin is too big. The file may be corrupt.");
    return HandlerState::Failed;
  }
  // A smaller file would have the processor sent past its end.
  if (data.size() < MIN_HANDLER_SIZE)
  {
    LOG_ERROR(ActionReplay,
              "codehandler.bin is too small ({} bytes): it must hold its entry at offset 0xA8 "
              "and the 8-byte header of the code list.",
              data.size());
    return HandlerState::Failed;
  }

  const u32 size = u32(data.size());
  for (u32 i = 0; i < size; ++i)
    MMU::HostWriteU8(guard, u8(data[i]), INSTALLER_BASE_ADDRESS + i);
  PatchRegisterBase(guard, size);

  MMU::HostWriteU32(guard, COUNTER_START, INSTALLER_BASE_ADDRESS);
  // The list follows the file directly. The file's first word and its last 8 bytes are
  // overwritten, so these writes must come after the copy.
  const u32 list_start = INSTALLER_BASE_ADDRESS + size;
  MMU::HostWriteU32(guard, LIST_HEADER, list_start - 8);
  MMU::HostWriteU32(guard, LIST_HEADER, list_start - 4);

  const u32 next = WriteCodeList(guard, list_start);
  LOG_WARNING(ActionReplay, "GeckoCodes: Using {} of {} bytes", next - list_start,
              MAX_HANDLER_SIZE - size);
  // With a full list, next is 0x80002FF8 and the end line's second word falls on RETURN_ADDRESS;
  // both writes store 0 there.
  MMU::HostWriteU32(guard, END_LINE_ADDRESS, next);
  MMU::HostWriteU32(guard, 0, next + 4);
  MMU::HostWriteU32(guard, 0, RETURN_ADDRESS);
  MMU::HostWriteU8(guard, 1, INSTALLED_FLAG_ADDRESS);

  Core::System& system = guard.GetSystem();
  // Instructions cached or compiled from this window earlier would otherwise still run in place of
  // the new bytes.
  for (u32 address = INSTALLER_BASE_ADDRESS; address < INSTALLER_END_ADDRESS;
       address += CACHE_LINE_SIZE)
  {
    system.GetPowerPC().GetInstructionCache().Invalidate(system.GetJitInterface(), address);
  }
  return HandlerState::Installed;
}

void RunCodeHandler(const Core::CPUThreadGuard& guard)
{
  if (!GetEnableCheatsSetting())
    return;

  {
    std::lock_guard lock(s_mutex);
    if (s_state != HandlerState::Installed)
    {
      // A failed installation is not tried again in every field.
      if (s_active_codes.empty() || s_state == HandlerState::Failed)
        return;
      s_state = InstallCodeHandler(guard);
      if (s_state != HandlerState::Installed)
        return;
    }
  }

  PowerPC::PowerPCState& state = guard.GetSystem().GetPPCState();
  const u32 old_sp = state.gpr[1];
  // The stack grows downwards and the result is rounded down: 0x80400010 - 504 = 0x803FFE18, which
  // becomes 0x803FFE10.
  const u32 sp = (old_sp - Frame::SIZE) & ~(Frame::ALIGNMENT - 1);
  state.gpr[1] = sp;
  // These writes take the value first, then the address. The back chain leads to sp + 8, which
  // holds the old stack pointer with the interrupted pc in the next word, so a stack walk sees an
  // ordinary frame there.
  MMU::HostWriteU32(guard, sp + 8, sp + Frame::BACK_CHAIN);
  MMU::HostWriteU32(guard, old_sp, sp + Frame::STACK_POINTER);
  MMU::HostWriteU32(guard, state.pc, sp + Frame::PC);
  MMU::HostWriteU32(guard, state.LR(), sp + Frame::LR);
  MMU::HostWriteU32(guard, state.cr.Get(), sp + Frame::CR);
  for (u32 i = 0; i < Frame::FPR_COUNT; ++i)
  {
    const u32 pair = sp + Frame::FPRS + i * 2 * sizeof(u64);
    MMU::HostWriteU64(guard, state.ps[i].ps0, pair);
    MMU::HostWriteU64(guard, state.ps[i].ps1, pair + sizeof(u64));
  }

  // A plain return from the handler lands on RETURN_ADDRESS. The old LR and pc must already be in
  // the frame at this point.
  state.LR() = RETURN_ADDRESS;
  state.pc = state.npc = ENTRY_POINT;
}
}  // namespace Gecko
