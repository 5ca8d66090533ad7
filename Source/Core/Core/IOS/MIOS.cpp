#include "Core/IOS/MIOS.h"

#include "Common/Logging/Log.h"
#include "Common/UserPaths.h"
#include "Core/Config/AudioSettings.h"
#include "Core/Core.h"
#include "Core/DSPEmulator.h"
#include "Core/HLE/HLE.h"
#include "Core/HW/DSP.h"
#include "Core/HW/DVD/DVDInterface.h"
#include "Core/PowerPC/Symbols/PPCSymbolDB.h"
#include "Core/System.h"

namespace IOS::HLE
{
namespace
{
void ReinitHardware(Core::System& system)
{
  system.SetIsWii(false);
  system.GetDSP().Reinit(Config::Core::DSPHLE.Get());
  system.GetDSP().GetDSPEmulator()->Initialize(false, Config::DSP::DSPThread.Get());
  LOG_NOTICE(IOS, "Reinitialised hardware.");
}

// The loader's own symbols, when the player has a map of them, and the hooks that they bring.
void LoadLoaderSymbols(const Core::CPUThreadGuard& guard)
{
  Core::System& system = guard.GetSystem();
  PPCSymbolDB& symbols = system.GetPPCSymbolDB();
  symbols.Clear();
  if (symbols.LoadMap(guard, File::GetUserPath(UserPathIndex::MapsDir) + "mios-ipl.map"))
  {
    ::HLE::ClearHooks();
    ::HLE::PatchFunctions(system);
  }
}
}  // namespace

bool LoadMIOS(const Core::CPUThreadGuard& guard)
{
  Core::System& system = guard.GetSystem();
  ReinitHardware(system);
  LoadLoaderSymbols(guard);
  system.SetIsMIOS(true);
  // From here the GameCube disc in the drive is the running game.
  system.GetDVDInterface().UpdateRunningGameMetadata();
  return true;
}
}  // namespace IOS::HLE
