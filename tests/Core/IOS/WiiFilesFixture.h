// An empty user folder with its NAND, and the settings store as the programs start it.

#pragma once

#include <gtest/gtest.h>

#include "Common/Config/ConfigStore.h"
#include "Core/ConfigLoaders/BaseConfigLoader.h"
#include "Core/IOS/FS/HostFileSystem.h"
#include "Support/ScratchFolder.h"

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
