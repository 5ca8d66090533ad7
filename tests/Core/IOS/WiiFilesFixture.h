// An empty user folder with its NAND, and the settings store as the programs start it.

#pragma once

#include <array>
#include <vector>

#include <gtest/gtest.h>

#include "Common/Config/ConfigStore.h"
#include "Common/Swap.h"
#include "Core/ConfigLoaders/BaseConfigLoader.h"
#include "Core/IOS/FS/HostFileSystem.h"
#include "Core/IOS/Network/KD/VFF/VFFUtil.h"
#include "Support/ScratchFolder.h"

// Gives a test its own user folder, a NAND file system inside it and freshly started settings, and
// builds VFF images in memory. The folder is declared before the file system because members are
// initialised in that order and the NAND path comes from it. The settings layers are cleared
// before either member is destroyed.
class WiiFiles : public testing::Test
{
protected:
  WiiFiles()
  {
    InitConfig();
    AddConfigLayer(CreateBaseConfigLoader());
  }
  ~WiiFiles() override { ClearConfigLayers(); }

  Support::ScratchUserFolder user;
  std::shared_ptr<IOS::HLE::FS::FileSystem> fs =
      std::make_shared<IOS::HLE::FS::HostFileSystem>(user.Path("nand"));
};

inline std::array<u8, IOS::HLE::NWC24::VFF_HEADER_SIZE>
VFFHeader(u32 volume_size, u16 cluster_field, u8 mark0 = 0xFE, u8 mark1 = 0xFF)
{
  std::array<u8, IOS::HLE::NWC24::VFF_HEADER_SIZE> header{'V', 'F', 'F', ' ', mark0, mark1};
  Common::WriteBigEndian<u32>(&header[8], volume_size);
  Common::WriteBigEndian<u16>(&header[12], cluster_field);
  return header;
}

constexpr u32 BLANK_VFF_VOLUME_SIZE = 1 << 20;

// An empty FAT12 volume of 1 MiB behind its header, as the guest formats one.
inline std::vector<u8> BlankVFFImage(u8 mark0 = 0xFE, u8 mark1 = 0xFF)
{
  const auto header = VFFHeader(BLANK_VFF_VOLUME_SIZE, 0x20, mark0, mark1);
  std::vector<u8> image(header.begin(), header.end());
  // The header takes the place of the volume's first 512 bytes, so the image is that much shorter.
  image.resize(BLANK_VFF_VOLUME_SIZE - 512 + IOS::HLE::NWC24::VFF_HEADER_SIZE);
  for (const u32 fat_sector : {1u, 7u})
  {
    // Sector 1 starts at byte 32 and sector 7 at byte 3104, one for each copy of the FAT.
    const size_t offset = 512 * fat_sector - 480;
    // FAT12 packs its two reserved entries, 0xFF8 and 0xFFF, into these three bytes; the zeros
    // after them mark free clusters.
    image[offset] = 0xF8;
    image[offset + 1] = 0xFF;
    image[offset + 2] = 0xFF;
  }
  return image;
}
