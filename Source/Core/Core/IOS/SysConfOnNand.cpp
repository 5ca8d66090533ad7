/*
 * Adapts SysConf to the interface that the settings use, passing lookups and edits straight
 * through to the entries' bytes. References handed out here have the same short life as SysConf's
 * own.
 */
#include "Common/Logging/Log.h"
#include "Core/ConfigLoaders/SysConfFile.h"
#include "Core/IOS/IOS.h"
#include "Core/IOS/SysConf.h"
#include "Core/IOS/USB/Bluetooth/BTInfoSection.h"

namespace
{
class NandSysConfFile final : public SysConfFile
{
public:
  NandSysConfFile() : m_sysconf(m_kernel.GetFS()) {}

  const std::vector<u8>* GetEntry(std::string_view name) const override
  {
    const SysConf::Entry* entry = m_sysconf.GetEntry(name);
    return entry ? &entry->bytes : nullptr;
  }

  std::vector<u8>& GetOrAddEntry(std::string_view name, EntryType type) override
  {
    return m_sysconf.GetOrAddEntry(name, SysConf::Entry::Type(u8(type))).bytes;
  }

  // The user's own pairings are only safe to let go of once the SYSCONF holds them again.
  void Save() override
  {
    const bool restored = IOS::HLE::RestoreBTInfoSection(m_sysconf);
    if (!m_sysconf.Save())
      LOG_ERROR(CORE, "Failed to save SYSCONF");
    else if (restored)
      IOS::HLE::RemoveBTInfoBackup();
  }

private:
  // The kernel must be declared before the SysConf: its file system is needed to construct
  // m_sysconf, whose destructor still saves through it.
  IOS::HLE::Kernel m_kernel;
  SysConf m_sysconf;
};
}  // namespace

std::unique_ptr<SysConfFile> OpenSysConfOnNand()
{
  return std::make_unique<NandSysConfFile>();
}
