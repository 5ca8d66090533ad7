#include "DiscIO/Titles/TMDReader.h"

#include <algorithm>

#include <fmt/core.h>

#include "Common/Text/StringUtil.h"

namespace IOS::HLE
{
namespace
{
enum class TitleKind : u32
{
  Channel = 0x10001,
  SystemChannel = 0x10002,
  GameWithChannel = 0x10004,
  HiddenChannel = 0x10008,
};

struct ContentRecord
{
  Common::BigEndian<u32> id;
  Common::BigEndian<u16> index;
  Common::BigEndian<u16> type;
  Common::BigEndian<u64> size;
  std::array<u8, 20> sha1;
};
static_assert(sizeof(ContentRecord) == TMDReader::CONTENT_RECORD_SIZE);

template <typename T>
std::string AsCharacters(T value)
{
  std::string text(sizeof(T), '\0');
  Common::WriteBigEndian<T>(text.data(), value);
  return text;
}

std::string ReadableOrHexadecimal(const std::string& id, u64 title_id)
{
  const bool readable = std::ranges::all_of(id, [](char c) { return IsLetter(c) || IsDigit(c); });
  return readable ? id : fmt::format("{:016x}", title_id);
}
}  // namespace

bool IsChannelTitle(u64 title_id)
{
  switch (TitleKind(title_id >> 32))
  {
  case TitleKind::Channel:
  case TitleKind::SystemChannel:
  case TitleKind::GameWithChannel:
  case TitleKind::HiddenChannel:
    return true;
  }
  return title_id == SYSTEM_MENU_TITLE_ID;
}

bool TMDReader::IsValid() const
{
  return m_bytes.size() >= HEADER_SIZE + GetContentCount() * CONTENT_RECORD_SIZE;
}

DiscIO::Region TMDReader::GetRegion() const
{
  if (GetTitleId() == SYSTEM_MENU_TITLE_ID)
    return DiscIO::RegionFromCode(GetTitleVersion());
  if (IsChannelTitle(GetTitleId()) && GetRegionCode() <= u16(DiscIO::Region::NTSC_K))
    return DiscIO::Region(GetRegionCode());
  return DiscIO::Region::Unknown;
}

std::vector<Content> TMDReader::GetContents() const
{
  if (!IsValid())
    return {};

  std::vector<Content> contents;
  const auto* records = reinterpret_cast<const ContentRecord*>(m_bytes.data() + HEADER_SIZE);
  for (const ContentRecord& record : std::span(records, GetContentCount()))
    contents.push_back({record.id, record.index, record.type, record.size, record.sha1});
  return contents;
}

std::optional<Content> TMDReader::FindContentById(u32 id) const
{
  for (const Content& content : GetContents())
  {
    if (content.id == id)
      return content;
  }
  return std::nullopt;
}

std::string TMDReader::GetTitleDatabaseID() const
{
  if (GetTitleId() == SYSTEM_MENU_TITLE_ID)
    return "000002";
  return ReadableOrHexadecimal(AsCharacters(u32(GetTitleId())) + AsCharacters(GetGroupId()),
                               GetTitleId());
}

std::string TMDReader::GetGameID() const
{
  return ReadableOrHexadecimal(AsCharacters(u32(GetTitleId())), GetTitleId());
}
}  // namespace IOS::HLE
