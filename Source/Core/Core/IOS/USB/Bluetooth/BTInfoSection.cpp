#include "Core/IOS/USB/Bluetooth/BTInfoSection.h"

#include <vector>

#include "Common/FileUtil.h"
#include "Common/IOFile.h"
#include "Common/Logging/Log.h"
#include "Common/UserPaths.h"
#include "Core/IOS/SysConf.h"

namespace IOS::HLE
{
namespace
{
constexpr std::string_view ENTRY_NAME = "BT.DINF";

std::string GetBackupPath()
{
  return File::GetUserPath(UserPathIndex::ConfigDir) + "btdinf.bak";
}
}  // namespace

void BackUpBTInfoSection(const SysConf& sysconf)
{
  const std::string path = GetBackupPath();
  if (File::Exists(path))
    return;
  // An empty backup could never be restored, and would stand in the way of every later one.
  const SysConf::Entry* entry = sysconf.GetEntry(ENTRY_NAME);
  if (!entry || entry->bytes.empty())
    return;
  if (!File::WriteFileAtomically(path, std::span<const u8>(entry->bytes)))
    LOG_ERROR(IOS_WIIMOTE, "Failed to back up BT.DINF section");
}

bool RestoreBTInfoSection(SysConf& sysconf)
{
  File::IOFile backup(GetBackupPath(), "rb");
  if (!backup.IsOpen())
    return false;
  SysConf::Entry& entry = sysconf.GetOrAddEntry(ENTRY_NAME, SysConf::Entry::BigArray);
  std::vector<u8> bytes(entry.bytes.empty() ? BT_DINF_SIZE : entry.bytes.size());
  if (!backup.ReadBytes(bytes.data(), bytes.size()))
  {
    LOG_ERROR(IOS_WIIMOTE, "Failed to read backed up BT.DINF section");
    return false;
  }
  entry.bytes = std::move(bytes);
  return true;
}

void RemoveBTInfoBackup()
{
  File::Delete(GetBackupPath());
}
}  // namespace IOS::HLE
