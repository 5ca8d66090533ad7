// A FAT volume that the guest has written: an SD card image, which is unpacked into the card's
// folder, or a VFF image in the NAND, whose files are read, replaced and deleted. The first byte
// chooses which; the rest is the image.

#include <string>
#include <vector>

#include "Common/FatFsUtil.h"
#include "Common/FileUtil.h"
#include "Common/UserPaths.h"
#include "Core/IOS/FS/HostFileSystem.h"
#include "Core/IOS/Network/KD/VFF/VFFUtil.h"
#include "Fuzz/Support/FuzzInput.h"

namespace
{
constexpr const char* MAIL_BOX = "/shared2/wc24/mbox/wc24send.mbx";
constexpr const char* NAMES[] = {"mb/s0000001.msg", "A much longer name.msg", "EMPTY", "a/b/c"};

void UnpackSDImage(std::span<const u8> image)
{
  const std::string user = Fuzz::EmptyFolder() + "/";
  File::SetUserPath(UserPathIndex::RootDir, user);
  const std::string path = File::GetUserPath(UserPathIndex::WiiSDCardFile);
  File::CreateFullPath(path);
  File::WriteFileAtomically(path, image);
  Common::SyncSDImageToFolder({});
}

void UseVFF(std::span<const u8> image)
{
  IOS::HLE::FS::HostFileSystem fs(Fuzz::EmptyFolder());
  fs.CreateMissingDirectories(0, 0, MAIL_BOX, 0, {});
  IOS::HLE::FS::WriteWholeFile(fs, 0, 0, MAIL_BOX, image);
  for (const char* name : NAMES)
  {
    std::vector<u8> buffer(100);
    IOS::HLE::NWC24::ReadFromVFF(MAIL_BOX, name, fs, buffer);
    IOS::HLE::NWC24::WriteToVFF(MAIL_BOX, name, fs, std::vector<u8>(3000, 0x5A));
    IOS::HLE::NWC24::DeleteFileFromVFF(MAIL_BOX, name, fs);
  }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const u8* data, std::size_t size)
{
  static const Fuzz::Quiet quiet;
  if (size == 0)
    return 0;
  const std::span<const u8> image(data + 1, size - 1);
  if (data[0] & 1)
    UseVFF(image);
  else
    UnpackSDImage(image);
  return 0;
}
