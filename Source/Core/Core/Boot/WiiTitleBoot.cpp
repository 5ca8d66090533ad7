/*
 * Starts a title from the NAND by finding its boot content, reading that as a DOL, and jumping to
 * its entry point once the console and memory are ready. A WAD is installed first and then takes
 * the same path under its title ID. The program is read and checked before the IOS or the console
 * is touched, so a title without a usable program changes neither.
 */
#include "Core/Boot/WiiTitleBoot.h"

#include <fmt/format.h>

#include "Common/Alert.h"
#include "Common/Logging/Log.h"
#include "Common/NandPaths.h"
#include "Core/Boot/ConsoleSetup.h"
#include "Core/Boot/ExecutableReader.h"
#include "Core/Core.h"
#include "Core/HW/Memmap.h"
#include "Core/IOS/ES/ES.h"
#include "Core/IOS/ES/TitleInstall.h"
#include "Core/IOS/FS/FileSystem.h"
#include "Core/IOS/IOS.h"
#include "Core/System.h"
#include "DiscIO/Volume.h"

namespace Boot
{
namespace
{
// The IOS that a title asks for in its TMD, when it names one.
std::optional<u32> RequiredIOS(const IOS::HLE::TMDReader& tmd)
{
  // The high word must be 1 and the low word a version from 1 to 255: 0x0000000100000023 gives IOS
  // 35, while a low word of 0x100 gives none.
  const u64 ios_id = tmd.GetIOSId();
  if (ios_id >> 32 != 1 || u32(ios_id) == 0 || u32(ios_id) > 255)
    return std::nullopt;
  return u32(ios_id);
}

std::optional<IOS::HLE::Content> FindBootContent(const IOS::HLE::TMDReader& tmd)
{
  if (!tmd.IsValid())
    return std::nullopt;
  // The boot index is compared with each content's own index field, not with its place in the
  // list.
  for (const IOS::HLE::Content& content : tmd.GetContents())
  {
    if (content.index == tmd.GetBootIndex())
      return content;
  }
  return std::nullopt;
}
}  // namespace

bool BootWAD(const Core::CPUThreadGuard& guard, const DiscIO::Volume& wad)
{
  IOS::HLE::EmulationKernel* ios = guard.GetSystem().GetIOS();
  const IOS::HLE::TMDReader& tmd = wad.GetTMD(DiscIO::NO_PARTITION);
  if (!ios || !IOS::HLE::InstallWAD(*ios->GetFS(), wad))
  {
    ALERT_WARNING("The WAD could not be installed into the NAND.");
    return false;
  }
  return BootNANDTitle(guard, tmd.GetTitleId());
}

bool BootNANDTitle(const Core::CPUThreadGuard& guard, u64 title_id)
{
  Core::System& system = guard.GetSystem();
  LOG_NOTICE(BOOT, "Booting title {:016x} from the NAND", title_id);
  if (!system.GetIOS())
    return false;
  const IOS::HLE::TMDReader tmd = system.GetIOS()->GetESCore().FindInstalledTMD(title_id);
  const std::optional<IOS::HLE::Content> boot_content = FindBootContent(tmd);
  const std::optional<std::vector<u8>> program =
      boot_content
          ? IOS::HLE::FS::ReadWholeFile(
                *system.GetIOS()->GetFS(), 0, 0,
                fmt::format("{}/{:08x}.app", NandTitleContentPath(title_id), boot_content->id))
          : std::nullopt;
  // A missing TMD, boot content or file all end up as an empty file, which the reader refuses, so
  // the one check below covers them.
  DolReader reader(program.value_or(std::vector<u8>{}));
  if (!reader.IsValid())
  {
    ALERT_WARNING("The title {0:016x} has no program that can be started.", title_id);
    return false;
  }

  // The title runs on the IOS that it asks for.
  if (const std::optional<u32> version = RequiredIOS(tmd);
      version && *version != system.GetIOS()->GetIosVersion())
  {
    // This replaces the kernel, so pointers taken from the old one must not be used afterwards.
    // The code below asks the system for it again.
    system.SetIOS(std::make_unique<IOS::HLE::EmulationKernel>(system, *version));
  }
  // Comes before loading because it writes to low memory: a section that covers those addresses
  // then keeps its own bytes.
  SetUpConsole(system);
  if (!reader.LoadIntoMemory(system.GetMemory()))
  {
    ALERT_WARNING("The title {0:016x} does not fit into the console's memory.", title_id);
    return false;
  }
  // Set on the kernel now in force; set before the switch, it would have gone to the kernel that
  // was replaced.
  system.GetIOS()->GetESCore().SetCurrentTitleId(title_id);
  // Must follow the loading, since the jump also resets the instruction cache, which could hold
  // what was there before.
  JumpTo(system, reader.GetEntryPoint());
  Core::OnTitleBooted(guard);
  return true;
}
}  // namespace Boot
