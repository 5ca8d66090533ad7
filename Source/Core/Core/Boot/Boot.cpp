/*
 * Turns a boot request into a machine with its software loaded. BootUp sets the video preset, then
 * lets std::visit pick the BootFrom overload for the kind of software requested. The disc and
 * executable overloads set up the console, load the software and call Core::OnTitleBooted, which
 * loads the symbol map, applies the title's patches and goes on to OnRunningGameChanged for
 * controller settings and textures. Riivolution's general memory patches come last, and only after
 * a successful boot.
 */
#include "Core/Boot/Boot.h"

#include "Common/Alert.h"
#include "Common/Config/Config.h"
#include "Common/Logging/Log.h"
#include "Core/Boot/BootParameters.h"
#include "Core/Boot/ConsoleSetup.h"
#include "Core/Boot/DiscBoot.h"
#include "Core/Boot/WiiTitleBoot.h"
#include "Core/Cheats/PatchEngine.h"
#include "Core/Cheats/Riivolution/RiivolutionPatcher.h"
#include "Core/Config/BootSettings.h"
#include "Core/Config/ConfigManager.h"
#include "Core/Config/WiiSettings.h"
#include "Core/Core.h"
#include "Core/FifoPlayer/FifoPlayer.h"
#include "Core/HLE/HLE.h"
#include "Core/HW/Controllers/Controllers.h"
#include "Core/HW/Controllers/Wiimote.h"
#include "Core/HW/DVD/DVDInterface.h"
#include "Core/HW/Memmap.h"
#include "Core/HW/Triforce/MediaBoard/MediaBoard.h"
#include "Core/HW/VideoInterface.h"
#include "Core/PowerPC/Symbols/PPCSymbolDB.h"
#include "Core/System.h"
#include "Core/WC24PatchEngine.h"
#include "DiscIO/Volume.h"
#include "VideoCommon/Textures/HiresTextures.h"

namespace
{
// The drive owns the disc from here on. The boot may go on reading it, as the guest has not begun
// to.
const DiscIO::Volume& InsertDisc(Core::System& system, std::unique_ptr<DiscIO::Volume> disc,
                                 std::vector<std::string> auto_disc_change_paths = {})
{
  // Taken before the move: the volume stays where it is while its ownership passes to the drive,
  // so the reference holds as long as the drive keeps the disc.
  const DiscIO::Volume& inserted = *disc;
  system.GetDVDInterface().SetDisc(std::move(disc), std::move(auto_disc_change_paths));
  return inserted;
}

// The board serves the game from its memory from here on, and descrambles the game's commands with
// the keys that the loader leaves at the bottom of RAM.
void HandOverToMediaBoard(Core::System& system, const DiscIO::Volume& disc)
{
  const Memory::MemoryManager& memory = system.GetMemory();
  AMMediaboard& board = system.GetMediaBoard();
  board.SetDIMMDisc(disc);
  board.SetCommandKeys(memory.ReadU32(0), memory.ReadU32(4), memory.ReadU32(8));
  board.SetFirmwareMode(false);
}

bool BootFrom(const Core::CPUThreadGuard& guard, BootParameters::Disc& request,
              std::span<const Riivolution::Patch> patches)
{
  LOG_NOTICE(BOOT, "Booting from disc: {}", request.path);
  Core::System& system = guard.GetSystem();
  // Moves the volume out of the request, which therefore cannot boot a second time; from here on
  // the disc is read through this reference.
  const DiscIO::Volume& disc =
      InsertDisc(system, std::move(request.volume), request.auto_disc_change_paths);

  Boot::SetUpConsole(system);
  if (!Boot::ReadDiscID(guard, disc) || !Boot::RunApploader(guard, disc, patches))
  {
    // Unless it is a stop that has cut the boot short.
    if (Core::IsRunningOrStarting(system))
      ALERT_WARNING("The disc {0} is damaged: its loader could not start the game.", request.path);
    return false;
  }
  // Only now has the loader run and left the keys in RAM.
  if (system.IsTriforce())
    HandOverToMediaBoard(system, disc);
  Core::OnTitleBooted(guard);
  return true;
}

void InsertDefaultDisc(const Core::CPUThreadGuard& guard)
{
  const std::string path = Config::Core::DefaultISO.Get();
  if (path.empty())
    return;
  // A failure to open is only logged, and the result of ReadDiscID goes unused: the executable
  // boots without a disc too.
  if (std::unique_ptr<DiscIO::Volume> disc = DiscIO::CreateDisc(path))
    Boot::ReadDiscID(guard, InsertDisc(guard.GetSystem(), std::move(disc)));
  else
    LOG_WARNING(BOOT, "The default disc {} could not be opened", path);
}

void LoadSymbols(const Core::CPUThreadGuard& guard, const ExecutableReader& reader)
{
  using Type = Common::Symbol::Type;
  const std::vector<ExecutableReader::Symbol> symbols = reader.ReadSymbols();
  if (symbols.empty())
    return;

  PPCSymbolDB& database = guard.GetSystem().GetPPCSymbolDB();
  for (const auto& [name, address, size, is_function] : symbols)
    database.AddSymbol(guard, address, size, name, "", is_function ? Type::Function : Type::Data);
  // Done once, after the last symbol has been added. The HLE patches follow, when the database
  // holds the names from this executable.
  database.Index();
  HLE::PatchFunctions(guard.GetSystem());
}

bool BootFrom(const Core::CPUThreadGuard& guard, const BootParameters::Executable& executable,
              std::span<const Riivolution::Patch>)
{
  LOG_NOTICE(BOOT, "Booting from executable: {}", executable.path);
  Core::System& system = guard.GetSystem();

  Boot::SetUpConsole(system);
  // The console's set-up and the disc come before the program is copied in, so whatever they write
  // to memory cannot overwrite it.
  InsertDefaultDisc(guard);
  if (!executable.reader->LoadIntoMemory(system.GetMemory()))
  {
    ALERT_WARNING("{0} does not fit into the console's memory.", executable.path);
    return false;
  }
  Boot::JumpTo(system, executable.reader->GetEntryPoint());
  Core::OnTitleBooted(guard);
  // Comes after OnTitleBooted, which loads the game's symbol map, so the executable's own symbols
  // are added later than those of the map.
  LoadSymbols(guard, *executable.reader);
  return true;
}

bool BootFrom(const Core::CPUThreadGuard& guard, const BootParameters::WAD& wad,
              std::span<const Riivolution::Patch>)
{
  LOG_NOTICE(BOOT, "Booting WAD: {}", wad.path);
  // Recognize makes a WAD only from a volume that opened, and the dereference relies on that.
  return Boot::BootWAD(guard, *wad.wad);
}

bool BootFrom(const Core::CPUThreadGuard& guard, const BootParameters::NANDTitle& title,
              std::span<const Riivolution::Patch>)
{
  return Boot::BootNANDTitle(guard, title.id);
}

bool BootFrom(const Core::CPUThreadGuard& guard, const BootParameters::FifoLog& log,
              std::span<const Riivolution::Patch>)
{
  LOG_NOTICE(BOOT, "Booting GXL: {}", log.path);
  return guard.GetSystem().GetFifoPlayer().Open(log.path);
}
}  // namespace

bool CBoot::BootUp(Core::System& system, const Core::CPUThreadGuard& guard, BootParameters& boot)
{
  // This is a warning only: the boot goes on in the same way.
  if (!Config::Core::SkipIPL.Get())
    LOG_WARNING(BOOT, "The console's boot ROM cannot be run; starting the software directly");

  // The arcade's monitors take the Japanese console's signal.
  const DiscIO::Region region =
      system.IsTriforce() ? DiscIO::Region::NTSC_J : ConfigManager::GetInstance().GetRegion();
  system.GetVideoInterface().ApplyPreset(DiscIO::IsNTSC(region));
  const std::span<const Riivolution::Patch> patches = boot.riivolution_patches;
  // The request is not const, since the disc overload moves the volume out of it. A new kind of
  // parameter needs a BootFrom overload of its own, or this does not compile.
  const bool booted =
      std::visit([&](auto& request) { return BootFrom(guard, request, patches); }, boot.parameters);
  // The patches change memory that the boot has filled, so they cannot go in earlier.
  if (booted)
    Riivolution::ApplyGeneralMemoryPatches(guard, patches);
  return booted;
}

void Core::OnTitleBooted(const CPUThreadGuard& guard)
{
  // A stop may arrive during the boot, and nothing is loaded for a title that will not run.
  if (!IsRunningOrStarting(guard.GetSystem()))
    return;
  guard.GetSystem().GetPPCSymbolDB().LoadMapForGame(guard);
  HLE::PatchFixedFunctions(guard.GetSystem());
  PatchEngine::ApplyStartupPatches(guard.GetSystem());
  WC24PatchEngine::ReloadPatches();
  OnRunningGameChanged(guard);
}

// The game may have controller profiles, dynamic input textures and custom textures of its own.
void Core::OnRunningGameChanged(const CPUThreadGuard& guard)
{
  Pad::LoadConfig();
  Keyboard::LoadConfig();
  // Not loaded for a console other than a Wii, nor when Bluetooth is passed through.
  if (guard.GetSystem().IsWii() && !GetSetting(Config::BluetoothPassthrough::Enabled))
    Wiimote::LoadConfig();
  Pad::UpdateInputTextures();
  Wiimote::UpdateInputTextures();
  HiresTextures::Update();
}
