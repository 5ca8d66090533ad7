/*
 * Converts a fixed table of settings between config layers, which hold them as text, and the
 * binary entries of SYSCONF. Loading, writing and adopting the guest's changes all walk that
 * table, so a new row takes part in all three. A recursive mutex covers the file and the flag that
 * says who controls it, because taking control back calls the load and save functions while
 * already holding it. Control is handed to the guest first and taken back later, and both
 * transfers assert that order.
 */
#include "Core/ConfigLoaders/SysConfSettings.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <variant>

#include "Common/Assert.h"
#include "Common/FileUtil.h"
#include "Common/NandPaths.h"
#include "Common/Swap.h"
#include "Common/Text/Parse.h"
#include "Common/Text/StringUtil.h"
#include "Common/UserPaths.h"
#include "Core/Config/WiiSettings.h"
#include "Core/ConfigLoaders/SysConfFile.h"

namespace
{
using EntryType = SysConfFile::EntryType;

struct SysConfSetting
{
  SettingLocation GetLocation() const
  {
    return std::visit([](const auto* setting) { return setting->GetLocation(); }, definition);
  }

  // Section and key joined by a dot, the same form as the "IPL.CB" entry written below.
  std::string GetEntryName() const
  {
    const SettingLocation location = GetLocation();
    return location.section + '.' + location.key;
  }

  // `read` takes a definition of either type.
  u32 ReadNumber(auto read) const
  {
    // The braces accept a bool or a u32 but reject a narrowing conversion at compile time.
    return std::visit([&](const auto* setting) { return u32{read(*setting)}; }, definition);
  }

  std::variant<const SettingDef<bool>*, const SettingDef<u32>*> definition;
  EntryType type;
};

constexpr SysConfSetting SYSCONF_SETTINGS[] = {
    {&Config::SYSCONF::SSV, EntryType::Byte},      {&Config::SYSCONF::LNG, EntryType::Byte},
    {&Config::SYSCONF::SADR, EntryType::BigArray}, {&Config::SYSCONF::AR, EntryType::Byte},
    {&Config::SYSCONF::PGS, EntryType::Byte},      {&Config::SYSCONF::E60, EntryType::Byte},
    {&Config::SYSCONF::SND, EntryType::Byte},      {&Config::SYSCONF::BAR, EntryType::Byte},
    {&Config::SYSCONF::SENS, EntryType::Long},     {&Config::SYSCONF::SPKV, EntryType::Byte},
    {&Config::SYSCONF::MOT, EntryType::Byte},
};

// The one array is the owner's address, which starts with the country.
constexpr size_t ADDRESS_SIZE = 0x1008;
constexpr u64 SYSTEM_MENU_TITLE_ID = 0x0000'0001'0000'0002;

// Guards the two variables below and the file itself.
std::recursive_mutex s_mutex;
bool s_sysconf_controlled_by_guest = false;
std::function<std::unique_ptr<SysConfFile>()> s_opener;

std::unique_ptr<SysConfFile> OpenFile()
{
  return s_opener ? s_opener() : nullptr;
}

// An entry that is missing or has the wrong size yields the setting's default, so damaged data
// never reaches a layer. Bytes become decimal text, the other two types hexadecimal.
std::string ReadEntryText(const SysConfSetting& setting, const SysConfFile* file)
{
  const std::vector<u8>* entry = file ? file->GetEntry(setting.GetEntryName()) : nullptr;
  const size_t size = entry ? entry->size() : 0;
  u32 value = setting.ReadNumber([](const auto& definition) { return definition.GetDefault(); });

  if (setting.type == EntryType::Byte)
    return IntToString(size == sizeof(u8) ? entry->front() : u8(value));
  // A Long is big-endian: 00 00 00 03 reads as 3. The array's first four bytes are copied in host
  // order instead, matching WriteEntry, and an array shorter than that replaces only the leading
  // bytes of the default.
  if (setting.type == EntryType::Long && size == sizeof(u32))
    value = Common::ReadBigEndian<u32>(entry->data());
  else if (setting.type == EntryType::BigArray && size != 0)
    std::memcpy(&value, entry->data(), std::min(size, sizeof(value)));
  return ToHexString32(value);
}

template <typename T>
void SetData(std::vector<u8>& bytes, T value)
{
  ASSERT(sizeof(value) == bytes.size());
  // Checked again so that, should execution continue past the assertion, an entry of another size
  // stays as it is and nothing is written beyond its end.
  if (sizeof(value) == bytes.size())
    Common::WriteBigEndian<T>(bytes.data(), value);
}

void WriteEntry(SysConfFile& file, const std::string& name, EntryType type, u32 value)
{
  std::vector<u8>& bytes = file.GetOrAddEntry(name, type);
  switch (type)
  {
  case EntryType::Byte:
    return SetData(bytes, u8(value));
  case EntryType::Long:
    return SetData(bytes, value);
  case EntryType::BigArray:
    // Only ever grows the array: a new, empty one becomes 0x1008 zero bytes, while an existing one
    // keeps everything after the first four.
    bytes.resize(std::max(bytes.size(), ADDRESS_SIZE));
    std::memcpy(bytes.data(), &value, sizeof(value));
    return;
  }
}

void WriteSettings(auto read, bool unless_guest_controlled, const SettingFilter& filter)
{
  // Held from the ownership check to the save, so control cannot pass to the guest halfway through
  // a write.
  std::lock_guard lock(s_mutex);
  if (unless_guest_controlled && s_sysconf_controlled_by_guest)
    return;
  const std::unique_ptr<SysConfFile> file = OpenFile();
  if (!file)
    return;

  for (const SysConfSetting& setting : SYSCONF_SETTINGS)
  {
    // An empty filter lets every setting through.
    if (!filter || filter(setting.GetLocation()))
      WriteEntry(*file, setting.GetEntryName(), setting.type, setting.ReadNumber(read));
  }
  // The emulated clock needs no bias.
  WriteEntry(*file, "IPL.CB", EntryType::Long, 0);
  file->Save();
}

// Returns whether the base layer changed.
bool AdoptGuestSettings()
{
  const std::shared_ptr<ConfigLayer> base = GetConfigLayer(ConfigLayerId::Base);
  // A scratch layer, so that the guest's values can be compared before any of them reaches the
  // real base layer.
  ConfigLayer guest(ConfigLayerId::Base);
  LoadLayerFromSYSCONF(guest);

  bool changed = false;
  const auto adopt = [&](const auto* definition) {
    // Under an override, the value in the file may stem from the higher layer and not from the
    // user, so the base value stays.
    if (FindActiveConfigLayer(*definition) == ConfigLayerId::Base)
      changed |= base->SetSetting(*definition, guest.GetSetting(*definition));
  };
  for (const SysConfSetting& setting : SYSCONF_SETTINGS)
    std::visit(adopt, setting.definition);

  // Puts the user's own values back into the file for settings that were overridden during the
  // run.
  SaveLayerToSYSCONF(*base);
  return changed;
}
}  // namespace

void SetSysConfOpener(std::function<std::unique_ptr<SysConfFile>()> opener)
{
  std::lock_guard lock(s_mutex);
  s_opener = std::move(opener);
}

void LoadLayerFromSYSCONF(ConfigLayer& layer)
{
  std::lock_guard lock(s_mutex);
  if (s_sysconf_controlled_by_guest)
    return;
  const std::unique_ptr<SysConfFile> file = OpenFile();
  // Without a file this still fills the layer, with defaults.
  for (const SysConfSetting& setting : SYSCONF_SETTINGS)
    layer.SetValue(setting.GetLocation(), ReadEntryText(setting, file.get()));
}

void SaveLayerToSYSCONF(const ConfigLayer& layer)
{
  WriteSettings([&](const auto& definition) { return layer.GetSetting(definition); }, true, {});
}

void SaveSettingsToSYSCONF(ConfigLayerId layer, bool unless_guest_controlled,
                           const SettingFilter& filter)
{
  WriteSettings([&](const auto& definition) { return GetSettingFromLayer(layer, definition); },
                unless_guest_controlled, filter);
}

void TransferSYSCONFControlToGuest()
{
  std::lock_guard lock(s_mutex);
  ASSERT(!s_sysconf_controlled_by_guest);
  s_sysconf_controlled_by_guest = true;
}

void TransferSYSCONFControlFromGuest(bool copy_back)
{
  std::unique_lock lock(s_mutex);
  ASSERT(s_sysconf_controlled_by_guest);
  // Must be cleared before adopting: both the load and the save inside return early while it is
  // set.
  s_sysconf_controlled_by_guest = false;
  const bool changed = copy_back && AdoptGuestSettings();

  // A listener on another thread may be saving the settings, and so waiting for this lock.
  lock.unlock();
  if (changed)
    NotifyConfigChanged();
}

void BackupWiiSystemFiles()
{
  const std::string nand_paths[] = {NandTitleDataPath(SYSTEM_MENU_TITLE_ID) + "/setting.txt",
                                    "/shared2/sys/SYSCONF"};
  for (const std::string& nand_path : nand_paths)
  {
    const std::string source = File::GetUserPath(UserPathIndex::WiiRootDir) + nand_path;
    const std::string backup =
        File::GetUserPath(UserPathIndex::BackupDir) + PathToFileName(nand_path);
    // A file that does not exist yet is skipped, and the other is still copied.
    if (File::Exists(source) && File::CreateFullPath(backup))
      File::CopyRegularFile(source, backup);
  }
}
