// A graphics mod's file, as the mod list reads one from a mod folder, and the same document as an
// entry of a game's group file applied to it.

#include <picojson.h>

#include "Common/JsonUtil.h"
#include "Fuzz/Support/FuzzInput.h"
#include "VideoCommon/GraphicsModSystem/Config/GraphicsMod.h"

extern "C" int LLVMFuzzerTestOneInput(const u8* data, std::size_t size)
{
  const std::string& path = Fuzz::AsFile({data, size}, ".json");
  GraphicsModConfig::Create(path, GraphicsModConfig::Source::User);

  picojson::value root;
  std::string error;
  GraphicsModConfig mod;
  if (ReadJsonFile(path, &root, &error) && mod.ReadFromJson(root))
  {
    mod.ApplyGroupEntry(root.get<picojson::object>());
    mod.GetAbsolutePath();
  }
  return 0;
}
