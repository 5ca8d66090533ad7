// The title store of the NAND: what is installed, with its TMD and ticket, and which title runs.

#pragma once

#include <optional>
#include <vector>

#include "Common/CommonTypes.h"
#include "DiscIO/Titles/TMDReader.h"
#include "DiscIO/Titles/TicketReader.h"

namespace IOS::HLE
{
namespace FS
{
class FileSystem;
}

// ES answers this when no title runs.
constexpr s32 ES_EINVAL = -1017;

class ESCore
{
public:
  explicit ESCore(FS::FileSystem& fs) : m_fs(fs) {}

  s32 GetCurrentTitleId(u64* title_id) const;
  void SetCurrentTitleId(std::optional<u64> title_id) { m_title_id = title_id; }

  // Invalid readers when the title or its ticket is not installed.
  TMDReader FindInstalledTMD(u64 title_id) const;
  TicketReader FindSignedTicket(u64 title_id) const;
  // Every title folder under "/title", in order.
  std::vector<u64> ListInstalledTitles() const;

private:
  FS::FileSystem& m_fs;
  std::optional<u64> m_title_id;
};
}  // namespace IOS::HLE
