// A Wii title's metadata (TMD): what the title is, and the size and hash of each of its contents.

#pragma once

#include <array>
#include <optional>
#include <string>

#include "DiscIO/Enums.h"
#include "DiscIO/Titles/SignedBlobReader.h"

namespace IOS::HLE
{
constexpr u64 SYSTEM_MENU_TITLE_ID = 0x0000'0001'0000'0002;

struct Content
{
  u32 id;
  u16 index;
  u16 type;
  u64 size;
  std::array<u8, 20> sha1;
};

class TMDReader final : public SignedBlobReader
{
public:
  static constexpr size_t GROUP_ID_OFFSET = 0x198;
  static constexpr size_t HEADER_SIZE = 0x1E4;
  static constexpr size_t CONTENT_RECORD_SIZE = 36;
  static constexpr size_t MAX_SIZE = HEADER_SIZE + 512 * CONTENT_RECORD_SIZE;

  using SignedBlobReader::SignedBlobReader;

  // It holds its header and all the content records that the header counts.
  bool IsValid() const;

  u64 GetIOSId() const { return Field<u64>(0x184); }
  u64 GetTitleId() const { return Field<u64>(0x18C); }
  u32 GetTitleType() const { return Field<u32>(0x194); }
  u16 GetGroupId() const { return Field<u16>(GROUP_ID_OFFSET); }
  u16 GetTitleVersion() const { return Field<u16>(0x1DC); }
  u16 GetBootIndex() const { return Field<u16>(0x1E0); }
  DiscIO::Region GetRegion() const;
  std::vector<Content> GetContents() const;
  std::optional<Content> FindContentById(u32 id) const;

  // The first has six characters and the second four, so each serves as what the other's name
  // suggests. Both are the title ID in hexadecimal when it does not spell letters and digits.
  std::string GetTitleDatabaseID() const;
  std::string GetGameID() const;

private:
  u16 GetRegionCode() const { return Field<u16>(0x19C); }
  u16 GetContentCount() const { return Field<u16>(0x1DE); }
};

constexpr bool IsTMDSizeValid(u64 size)
{
  return size <= TMDReader::MAX_SIZE;
}

bool IsChannelTitle(u64 title_id);
}  // namespace IOS::HLE
