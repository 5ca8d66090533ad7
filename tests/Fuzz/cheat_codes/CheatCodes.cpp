// A game's settings file as the cheat engines read it: the game patches, the Action Replay codes
// with their encrypted lines, and the Gecko codes.

#include "Common/IniDocument.h"
#include "Core/Cheats/ActionReplay.h"
#include "Core/Cheats/GeckoCode.h"
#include "Core/Cheats/PatchEngine.h"
#include "Fuzz/Support/FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const u8* data, std::size_t size)
{
  IniDocument ini;
  const IniDocument empty;
  if (!ini.Load(Fuzz::AsFile({data, size}, ".ini")))
    return 0;
  std::vector<PatchEngine::Patch> patches;
  PatchEngine::LoadPatchSection("OnFrame", patches, ini, empty);
  ActionReplay::LoadCodes(ini, empty);
  Gecko::LoadCodes(empty, ini);
  return 0;
}
