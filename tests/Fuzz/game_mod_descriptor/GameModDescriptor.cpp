// A game-mod descriptor, as the boot reads one in place of a game.

#include "Core/Cheats/Riivolution/GameModDescriptor.h"
#include "Fuzz/Support/FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const u8* data, std::size_t size)
{
  ParseGameModDescriptorFile(Fuzz::AsFile({data, size}, ".json"));
  return 0;
}
