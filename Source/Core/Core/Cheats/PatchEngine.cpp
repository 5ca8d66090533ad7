/*
 * Loads the title's patches and cheats at boot and applies them again in each video field. Startup
 * empties the old lists, reads the global and local INI files and writes the enabled patches if
 * address translation is already on. ApplyFramePatches then checks that there is work and that the
 * guest is in a fit state, and passes one CPU thread guard through all four facilities. The patch
 * list has no lock of its own, while the debugger's indices are guarded by s_frame_patch_mutex.
 */
#include "Core/Cheats/PatchEngine.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <mutex>

#include <fmt/format.h>

#include "Common/Assert.h"
#include "Common/IniDocument.h"
#include "Common/Text/Parse.h"
#include "Common/Text/StringUtil.h"
#include "Core/Cheats/ActionReplay.h"
#include "Core/Cheats/CodeLists.h"
#include "Core/Cheats/GeckoCode.h"
#include "Core/Config/ConfigManager.h"
#include "Core/Config/SessionSettings.h"
#include "Core/Core.h"
#include "Core/Debugger/MemoryPatches.h"
#include "Core/Debugger/PPCDebugInterface.h"
#include "Core/PowerPC/MMU.h"
#include "Core/PowerPC/PowerPC.h"
#include "Core/System.h"
#include "VideoCommon/UI/OnScreenDisplay.h"

namespace PatchEngine
{
namespace
{
using PowerPC::MMU;

constexpr std::string_view FRAME_SECTION = "OnFrame";
constexpr u32 MESSAGE_COLOR = 0xFFFF'FF30;
constexpr u32 MESSAGE_DURATION = 5000;

// Instruction and data relocation: the guest has set up its address translation.
constexpr u32 MSR_TRANSLATION = 0x30;

std::vector<Patch> s_patches;
std::mutex s_frame_patch_mutex;
std::vector<size_t> s_frame_patches;

bool TranslationIsOn(const Core::System& system)
{
  // Both bits must be set; an msr with 0x10 alone does not pass.
  return (system.GetPPCState().msr.hex & MSR_TRANSLATION) == MSR_TRANSLATION;
}

// Patches are written only while the guest runs code of its own: its stack pointer leads to a
// caller's frame, whose saved link register points at an instruction.
bool IsStackPlausible(const Core::CPUThreadGuard& guard)
{
  const u32 sp = guard.GetSystem().GetPPCState().gpr[1];
  if (!MMU::HostIsRAMAddress(guard, sp))
    return false;
  const u32 caller_frame = MMU::HostReadU32(guard, sp);
  // Frames of callers lie at higher addresses, so a chain that is zero, points to itself or leads
  // downwards is refused. Each address is checked before it is read.
  if (caller_frame <= sp || !MMU::HostIsRAMAddress(guard, caller_frame) ||
      !MMU::HostIsRAMAddress(guard, caller_frame + 4))
  {
    return false;
  }
  const u32 saved_lr = MMU::HostReadU32(guard, caller_frame + 4);
  return MMU::HostIsInstructionRAMAddress(guard, saved_lr) &&
         MMU::HostReadInstruction(guard, saved_lr) != 0;
}

void ApplyEntry(const Core::CPUThreadGuard& guard, const PatchEntry& entry)
{
  const unsigned bytes = 1u << u32(entry.type);
  // The type gives 1, 2 or 4 bytes. Four is handled apart because shifting a 32-bit value by 32 is
  // undefined.
  const u32 mask = bytes == 4 ? 0xFFFF'FFFF : (1u << (8 * bytes)) - 1;
  if (entry.conditional)
  {
    const u32 current = entry.type == PatchType::Patch8Bit ? MMU::HostReadU8(guard, entry.address)
                        : entry.type == PatchType::Patch16Bit
                            ? MMU::HostReadU16(guard, entry.address)
                            : MMU::HostReadU32(guard, entry.address);
    // Only the comparand's low bytes count: 0x1FF on a byte patch compares as 0xFF.
    if (current != (entry.comparand & mask))
      return;
  }
  // Guest memory is big-endian, so the highest byte goes first: the 16-bit value 0x1234 becomes
  // 0x12, 0x34. Bits above the type's width are dropped.
  std::array<u8, 4> data{};
  for (unsigned i = 0; i < bytes; ++i)
    data[i] = u8(entry.value >> (8 * (bytes - 1 - i)));
  ApplyMemoryPatchBytes(guard, std::span(data).first(bytes), entry.address, false);
}

// Without anything to write, the guest's state need not be looked at: no cost, and no attempts
// again and again while its stack does not look like a program's.
bool HasWork()
{
  if (std::ranges::any_of(s_patches, &Patch::enabled))
    return true;
  if (ActionReplay::CountActiveCodes() != 0 || Gecko::CountActiveCodes() != 0)
    return true;
  std::lock_guard lock(s_frame_patch_mutex);
  return !s_frame_patches.empty();
}

void ShowCount(size_t count, std::string_view format)
{
  if (count > 0)
    OSD::AddMessage(fmt::format(fmt::runtime(format), count), MESSAGE_DURATION, MESSAGE_COLOR);
}
}  // namespace

std::optional<PatchEntry> ParsePatchLine(std::string line)
{
  if (const size_t equals = line.find('='); equals != std::string::npos)
    line[equals] = ':';
  const std::vector<std::string> fields = SplitString(line, ':');
  if (fields.size() < 3)
    return std::nullopt;

  PatchEntry entry;
  if (!TryParseUInt32(fields[0], &entry.address) || !TryParseUInt32(fields[2], &entry.value))
    return std::nullopt;
  if (fields.size() >= 4)
  {
    // A comparand that does not parse rejects the line; the entry must not turn into an
    // unconditional write.
    if (!TryParseUInt32(fields[3], &entry.comparand))
      return std::nullopt;
    entry.conditional = true;
  }
  const auto type = std::ranges::find(PATCH_TYPE_NAMES, fields[1]);
  if (type == std::end(PATCH_TYPE_NAMES))
    return std::nullopt;
  // The position in the table is the enum value, so the order of PATCH_TYPE_NAMES matters: "word"
  // is at 1 and becomes Patch16Bit. Names must match exactly, including case.
  entry.type = PatchType(type - std::begin(PATCH_TYPE_NAMES));
  return entry;
}

// Appends to the list without clearing it. A line that does not parse is skipped and the rest of
// its patch is kept.
void LoadPatchSection(std::string_view section, std::vector<Patch>& patches,
                      const IniDocument& global_ini, const IniDocument& local_ini)
{
  for (const IniDocument* const ini : {&global_ini, &local_ini})
  {
    const bool is_local = ini == &local_ini;
    std::vector<std::string> lines;
    ini->GetLines(section, &lines);

    Patch current;
    for (const std::string& line : lines)
    {
      if (line.empty())
        continue;
      if (line.front() == '$')
      {
        if (!current.name.empty())
          patches.push_back(current);
        // Also throws away entries that stood before the first name line. The enabled flag is not
        // touched, as the sections read below decide it.
        current.entries.clear();
        current.name = line.substr(1);
        current.user_defined = is_local;
      }
      else if (const std::optional<PatchEntry> entry = ParsePatchLine(line))
      {
        current.entries.push_back(*entry);
      }
    }
    if (!current.name.empty() && !current.entries.empty())
      patches.push_back(current);

    // The local file is handled second, so the player's choice wins over the global one, for
    // patches of either file.
    Cheats::ReadEnabledDisabledSections(*ini, section, patches);
    if (!is_local)
      Cheats::RememberDefaults(patches);
  }
}

void LoadPatches()
{
  const ConfigManager& config = ConfigManager::GetInstance();
  const IniDocument global_ini = config.LoadDefaultGameIni();
  const IniDocument local_ini = config.LoadLocalGameIni();
  LoadPatchSection(FRAME_SECTION, s_patches, global_ini, local_ini);

  // In a synced session the agreed codes replace those of the INI files; the game patches above
  // still come from the files.
  if (Config::Session::CheatSyncOverride.Get())
  {
    Gecko::ActivateSyncedCodes();
    ActionReplay::ActivateSyncedCodes();
  }
  else
  {
    Gecko::SetActiveCodes(Gecko::LoadCodes(global_ini, local_ini));
    ActionReplay::LoadAndApplyCodes(global_ini, local_ini);
  }

  ShowCount(std::ranges::count(s_patches, true, &Patch::enabled), "{} game patch(es) enabled");
  ShowCount(ActionReplay::CountActiveCodes() + Gecko::CountActiveCodes(), "{} cheat(s) enabled");
}

// Entries are written in list order, so where two overlap the later one wins, and a conditional
// entry sees what earlier ones wrote.
void ApplyPatches(const Core::CPUThreadGuard& guard, const std::vector<Patch>& patches)
{
  for (const Patch& patch : patches)
  {
    if (!patch.enabled)
      continue;
    for (const PatchEntry& entry : patch.entries)
      ApplyEntry(guard, entry);
  }
}

bool ApplyFramePatches(Core::System& system)
{
  ASSERT(Core::IsCPUThread());
  if (!HasWork())
    return true;
  const Core::CPUThreadGuard guard(system);
  // False tells the caller that nothing was written. The stack must be judged before
  // RunCodeHandler moves r1 to its own frame.
  if (!TranslationIsOn(system) || !IsStackPlausible(guard))
    return false;

  ApplyPatches(guard, s_patches);
  ReapplyFramePatches(guard);
  // This merely redirects the processor. The Action Replay codes on the next line therefore write
  // to memory before the Gecko handler executes its first instruction.
  Gecko::RunCodeHandler(guard);
  ActionReplay::RunActiveCodes(guard);
  return true;
}

void ApplyStartupPatches(Core::System& system)
{
  // LoadPatches appends, so old patches must go first. Gecko::Shutdown also resets the handler
  // state, which ActivateSyncedCodes leaves alone.
  s_patches.clear();
  ActionReplay::ApplyCodes({});
  Gecko::Shutdown();
  LoadPatches();

  ASSERT(Core::IsCPUThread());
  const Core::CPUThreadGuard guard(system);
  // If translation is still off, the patches wait for ApplyFramePatches. The cheat codes do not
  // run here in either case.
  if (TranslationIsOn(system))
    ApplyPatches(guard, s_patches);
}

void Shutdown()
{
  s_patches.clear();
  ActionReplay::ApplyCodes({});
  Gecko::Shutdown();
}

void AddFramePatchIndex(size_t index)
{
  std::lock_guard lock(s_frame_patch_mutex);
  s_frame_patches.push_back(index);
}

void RemoveFramePatchIndex(size_t index)
{
  std::lock_guard lock(s_frame_patch_mutex);
  // Erasing has to come before the shift. Removing 5 from {2, 5, 6, 5} leaves {2, 6} and then {2,
  // 5}; shifted first, the 6 would become 5 and be erased too.
  std::erase(s_frame_patches, index);
  for (size_t& other : s_frame_patches)
  {
    if (other > index)
      --other;
  }
}

void ReapplyFramePatches(const Core::CPUThreadGuard& guard)
{
  // Held over all the writes, so that no index can shift halfway through the list.
  std::lock_guard lock(s_frame_patch_mutex);
  PPCDebugInterface& debug = guard.GetSystem().GetPowerPC().GetDebugInterface();
  for (const size_t index : s_frame_patches)
    debug.ApplyExistingPatch(guard, index);
}
}  // namespace PatchEngine
