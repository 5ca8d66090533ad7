// A description file of a dynamic input texture pack, beside a base image and a host picture, read
// and then painted for one keyboard-bound pad.

#include "Common/Config/ConfigStore.h"
#include "Common/FileUtil.h"
#include "Common/IniDocument.h"
#include "Core/Config/ConfigManager.h"
#include "Fuzz/Support/FuzzInput.h"
#include "InputCommon/DynamicInputTextures/DITConfiguration.h"
#include "InputCommon/DynamicInputTextures/DITImage.h"

extern "C" int LLVMFuzzerTestOneInput(const u8* data, std::size_t size)
{
  using namespace InputCommon::DynamicInputTextures;
  // A file without a folder name of its own names one after the running game.
  static const bool settings = [] {
    InitConfig();
    ConfigManager::CreateInstance();
    return true;
  }();
  (void)settings;
  const std::string& path = Fuzz::AsFile({data, size}, ".json");
  const std::string folder = path.substr(0, path.find_last_of('/') + 1);
  static const bool pictures = WriteImageFile(folder + "base.png", DITImage(64, 32, 0xFF808080)) &&
                               WriteImageFile(folder + "a.png", DITImage(32, 32, 0xFF0000FF));
  if (!pictures)
    return 0;

  static const IniDocument document = [] {
    IniDocument ini;
    IniDocument::Section& pad = *ini.GetOrCreateSection("GCPad1");
    pad.Set("Device", "XInput2/0/Keyboard Mouse");
    pad.Set("Buttons/A", "`X`");
    pad.Set("Buttons/B", "`Y`");
    return ini;
  }();
  const DITConfiguration configuration(path);
  GeneratedTextures textures;
  configuration.GenerateTextures(document, {"GCPad1", "GCPad2"}, textures);
  return 0;
}
