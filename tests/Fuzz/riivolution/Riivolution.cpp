// A Riivolution description: its filter, options, macros and patches, and the patches that its
// default choices switch on.

#include "Core/Cheats/Riivolution/Riivolution.h"
#include "Fuzz/Support/FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const u8* data, std::size_t size)
{
  const std::optional<Riivolution::Disc> disc =
      Riivolution::ParseDescription({data, size}, "mods/description.xml");
  if (disc && disc->MatchesGame("GQZE4K", 0, 0))
    disc->CollectActivePatches("GQZE4K");
  return 0;
}
