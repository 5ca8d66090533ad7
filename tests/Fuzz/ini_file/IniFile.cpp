// A settings file or a controller profile: the sections, keys and lines that loading finds, what
// saving them writes back, the bindings that the launcher reads from a profile, and the launcher's
// own config.ini.

#include <filesystem>
#include <fstream>

#include "Common/IniDocument.h"
#include "Fuzz/Support/FuzzInput.h"
#include "UICommon/ControllerProfile.h"
#include "UICommon/FrontendSettings.h"

namespace
{
void ReadAsProfile(std::span<const u8> bytes)
{
  const std::string user = Fuzz::EmptyFolder();
  const std::filesystem::path profile = GetControllerProfilePath(user);
  std::filesystem::create_directories(profile.parent_path());
  std::ofstream(profile, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  ReadControllerProfilePorts(user);
  ReadControllerProfileDevices(user);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const u8* data, std::size_t size)
{
  const std::string& path = Fuzz::AsFile({data, size}, ".ini");
  IniDocument document;
  if (document.Load(path))
  {
    for (const IniDocument::Section& section : document.GetSections())
    {
      std::vector<std::string> lines;
      document.GetLines(section.GetName(), &lines);
    }
    document.Save(path);
    document.Load(path);
  }
  ReadAsProfile({data, size});
  ParseFrontendSettings({reinterpret_cast<const char*>(data), size});
  return 0;
}
