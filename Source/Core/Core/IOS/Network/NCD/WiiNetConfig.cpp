/*
 * Treats the settings as plain bytes that go unchanged between the NAND, this object and guest
 * memory. Load falls back to a default block and stores it at once, while CopyFromGuest changes
 * only the copy in memory, so Save must follow if the change is to last.
 */
#include "Core/IOS/Network/NCD/WiiNetConfig.h"

#include <algorithm>

#include "Common/Logging/Log.h"
#include "Core/HW/Memmap.h"
#include "Core/IOS/FS/FileSystem.h"
#include "Core/IOS/Network/KD/WC24File.h"
#include "Core/System.h"

namespace IOS::HLE::Net
{
namespace
{
constexpr std::string_view CONFIG_PATH = "/shared2/sys/net/02/config.dat";
// The network configuration process's own user and group.
constexpr u16 NCD_UID = 13;
constexpr u16 NCD_GID = 13;

// What a fresh console holds: no connection set up.
constexpr size_t HEADER_FLAG_OFFSET = 4;
constexpr u8 HEADER_FLAG = 2;
constexpr size_t CONNECTION_FLAGS_OFFSET = 8;
constexpr u8 CONNECTION_FLAGS = 0xA7;
}  // namespace

void WiiNetConfig::Load(FS::FileSystem& fs)
{
  if (const std::optional<std::vector<u8>> bytes =
          NWC24::ReadNandFile(fs, NCD_UID, NCD_GID, CONFIG_PATH, SIZE))
  {
    std::ranges::copy(*bytes, m_data.begin());
    return;
  }
  fs.Delete(NCD_UID, NCD_GID, CONFIG_PATH);
  // A reload may find earlier settings here, so the whole block is cleared before the two default
  // bytes are set.
  m_data.fill(0);
  m_data[HEADER_FLAG_OFFSET] = HEADER_FLAG;
  m_data[CONNECTION_FLAGS_OFFSET] = CONNECTION_FLAGS;
  Save(fs);
}

void WiiNetConfig::Save(FS::FileSystem& fs) const
{
  if (!NWC24::WriteNandFile(fs, NCD_UID, NCD_GID, CONFIG_PATH, m_data))
    LOG_ERROR(IOS_NET, "Failed to write config");
}

void WiiNetConfig::CopyFromGuest(Core::System& system, u32 address)
{
  // The range is not checked here: the caller must make sure that all 7004 bytes lie in RAM, as
  // NetNCDManageDevice does with IsInRAM.
  system.GetMemory().CopyFromEmu(m_data.data(), address, m_data.size());
}

void WiiNetConfig::CopyToGuest(Core::System& system, u32 address) const
{
  system.GetMemory().CopyToEmu(address, m_data.data(), m_data.size());
}
}  // namespace IOS::HLE::Net
