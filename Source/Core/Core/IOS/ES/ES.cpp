#include "Core/IOS/ES/ES.h"

#include <charconv>

#include "Common/NandPaths.h"
#include "Core/IOS/FS/FileSystem.h"

namespace IOS::HLE
{
namespace
{
std::optional<u32> ParseTitleWord(std::string_view name)
{
  u32 word = 0;
  if (name.size() != 8 ||
      std::from_chars(name.data(), name.data() + name.size(), word, 16).ec != std::errc())
  {
    return std::nullopt;
  }
  return word;
}
}  // namespace

s32 ESCore::GetCurrentTitleId(u64* title_id) const
{
  if (!m_title_id)
    return ES_EINVAL;
  *title_id = *m_title_id;
  return 0;
}

TMDReader ESCore::FindInstalledTMD(u64 title_id) const
{
  std::optional<std::vector<u8>> bytes =
      FS::ReadWholeFile(m_fs, 0, 0, NandTitleMetadataFile(title_id));
  if (!bytes || !IsTMDSizeValid(bytes->size()))
    return {};
  return TMDReader(std::move(*bytes));
}

TicketReader ESCore::FindSignedTicket(u64 title_id) const
{
  std::optional<std::vector<u8>> bytes = FS::ReadWholeFile(m_fs, 0, 0, NandTicketFile(title_id));
  return bytes ? TicketReader(std::move(*bytes)) : TicketReader();
}

std::vector<u64> ESCore::ListInstalledTitles() const
{
  std::vector<u64> titles;
  const FS::Result<std::vector<FS::DirectoryEntry>> uppers = m_fs.ReadDirectory(0, 0, "/title");
  if (!uppers)
    return titles;
  for (const FS::DirectoryEntry& upper : *uppers)
  {
    const std::optional<u32> high = ParseTitleWord(upper.name);
    if (!high || upper.is_file)
      continue;
    const auto lowers = m_fs.ReadDirectory(0, 0, "/title/" + upper.name);
    if (!lowers)
      continue;
    for (const FS::DirectoryEntry& lower : *lowers)
    {
      if (const std::optional<u32> low = ParseTitleWord(lower.name); low && !lower.is_file)
        titles.push_back(u64(*high) << 32 | *low);
    }
  }
  return titles;
}
}  // namespace IOS::HLE
