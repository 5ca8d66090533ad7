// Runs one operation of the Wii's file code on files that a test made with other tools, or makes
// files for them to check:
//   sd-pack USER [BYTES]           packs USER's SD folder into its image
//   sd-unpack USER                 unpacks USER's SD image into its folder
//   sd-blank MIB IMAGE             writes a blank SD image
//   vff-write NAND IMAGE NAME FILE writes a host file into a file of a VFF image in the NAND
//   vff-read NAND IMAGE NAME SIZE FILE
// The exit code is 0 on success.

#include <cstdio>
#include <string>
#include <vector>

#include "Common/FatFsUtil.h"
#include "Common/FileUtil.h"
#include "Common/SDCardUtil.h"
#include "Common/UserPaths.h"
#include "Core/IOS/FS/HostFileSystem.h"
#include "Core/IOS/Network/KD/VFF/VFFUtil.h"

namespace
{
std::vector<u8> ReadHostFile(const std::string& path)
{
  std::string text;
  File::ReadFileToString(path, text);
  return {text.begin(), text.end()};
}

int Run(const std::vector<std::string>& words)
{
  const std::string& command = words[0];
  if (command == "sd-pack" && words.size() >= 2)
  {
    File::SetUserPath(UserPathIndex::RootDir, words[1]);
    return Common::SyncSDFolderToImage({}, true, words.size() > 2 ? std::stoull(words[2]) : 0) ? 0
                                                                                               : 1;
  }
  if (command == "sd-unpack" && words.size() == 2)
  {
    File::SetUserPath(UserPathIndex::RootDir, words[1]);
    return Common::SyncSDImageToFolder({}) ? 0 : 1;
  }
  if (command == "sd-blank" && words.size() == 3)
    return Common::CreateSDCardImage(std::stoull(words[1]), words[2]) ? 0 : 1;

  if (command.starts_with("vff-") && words.size() >= 5)
  {
    IOS::HLE::FS::HostFileSystem fs(words[1]);
    if (command == "vff-write")
    {
      const std::vector<u8> data = ReadHostFile(words[4]);
      return IOS::HLE::NWC24::WriteToVFF(words[2], words[3], fs, data) == 0 ? 0 : 1;
    }
    if (command == "vff-read" && words.size() == 6)
    {
      std::vector<u8> data(std::stoull(words[4]));
      if (IOS::HLE::NWC24::ReadFromVFF(words[2], words[3], fs, data) != 0)
        return 1;
      return File::WriteFileAtomically(words[5], data) ? 0 : 1;
    }
  }
  std::fprintf(stderr, "unknown command\n");
  return 2;
}
}  // namespace

int main(int argc, char** argv)
{
  if (argc < 2)
    return 2;
  return Run(std::vector<std::string>(argv + 1, argv + argc));
}
