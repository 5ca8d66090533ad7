/*
 * Holds the blob reader of an opened medium and builds the shared helpers on the virtual calls
 * that each kind of medium supplies, above all Read and GetRegion. Whole ranges and big-endian
 * values are read through Read, while text and country letters are interpreted by region. The
 * getters for tickets, TMDs and certificates fall back to static empty objects, so the references
 * they return stay valid. The sync-hash helpers feed a context that the caller owns, so the order
 * of the calls affects the hash.
 */
#include "DiscIO/Volume.h"

#include <algorithm>

#include "Common/Assert.h"
#include "Common/Text/Encoding.h"
#include "Common/Text/StringUtil.h"

namespace DiscIO
{
namespace
{
// The comma fold hashes the values from left to right, each with the size of its type. Changing an
// argument from u16 to u32 adds two bytes and so changes the hash.
template <typename... Integers>
void HashLittleEndian(SHA1::Context& hash, Integers... values)
{
  (hash.Update(reinterpret_cast<const u8*>(&values), sizeof(values)), ...);
}
}  // namespace

Volume::Volume(std::unique_ptr<BlobReader> reader) : m_reader(std::move(reader))
{
  ASSERT(m_reader);
}

Volume::~Volume() = default;

std::optional<std::vector<u8>> Volume::ReadBytes(u64 offset, u64 length,
                                                 const Partition& partition) const
{
  if (length > GetDataSize())
    return std::nullopt;

  // Some containers only bound the disc's size, and far too high, so the buffer grows with what
  // could really be read.
  constexpr u64 STEP = 16 << 20;
  std::vector<u8> bytes;
  // A length of 40 MiB is read in steps of 16, 16 and 8 MiB. A length of 0 still makes one call to
  // Read, whose result decides between an empty vector and a failure.
  do
  {
    const u64 done = bytes.size();
    bytes.resize(std::min(length, done + STEP));
    if (!Read(offset + done, bytes.size() - done, bytes.data() + done, partition))
      return std::nullopt;
  } while (bytes.size() < length);
  return bytes;
}

std::optional<u64> Volume::ReadSwappedAndShifted(u64 offset, const Partition& partition) const
{
  const std::optional<u32> value = ReadSwapped<u32>(offset, partition);
  if (!value)
    return std::nullopt;
  // Widened before the shift so that the high bits survive: 0x80000000 shifted by 2 gives
  // 0x200000000.
  return u64{*value} << GetOffsetShift();
}

const IOS::HLE::TicketReader& Volume::GetTicket(const Partition&) const
{
  static const IOS::HLE::TicketReader empty;
  return empty;
}

const IOS::HLE::TMDReader& Volume::GetTMD(const Partition&) const
{
  static const IOS::HLE::TMDReader empty;
  return empty;
}

const std::vector<u8>& Volume::GetCertificateChain(const Partition&) const
{
  static const std::vector<u8> empty;
  return empty;
}

std::string Volume::DecodeIDString(std::span<const u8> bytes)
{
  std::string id(bytes.begin(), bytes.end());
  // The length stays the same: the bytes 'G', 0, '1' become "G-1".
  std::ranges::replace_if(
      id, [](char c) { return !IsLetter(c) && !IsDigit(c); }, '-');
  return id;
}

LocalizedTexts Volume::ReadWiiBannerNames(std::span<const u8> names)
{
  LocalizedTexts texts;
  // Counts whole names only, so 100 bytes hold one name of 84 and the rest is ignored.
  const size_t count = std::min(names.size(), WII_BANNER_NAMES_BYTES) / WII_BANNER_NAME_BYTES;
  for (size_t i = 0; i < count; ++i)
  {
    std::string name = UTF16BEToUTF8(&names[i * WII_BANNER_NAME_BYTES], WII_BANNER_NAME_BYTES / 2);
    // The position in the table is the language, so a skipped empty name does not shift the ones
    // after it.
    if (!name.empty())
      texts.emplace(Language(i), std::move(name));
  }
  return texts;
}

std::string Volume::DecodeHeaderString(std::span<const u8> field) const
{
  // Stops at the first zero byte, or takes the whole field if there is none.
  const std::string text(field.begin(), std::ranges::find(field, 0));
  return GetRegion() == Region::NTSC_J ? SHIFTJISToUTF8(text) : CP1252ToUTF8(text);
}

Country Volume::CountryOfLetter(u8 letter) const
{
  const Region region = GetRegion();
  const std::optional<u16> revision = GetRevision();
  if (RegionFromCountryLetter(letter, GetVolumeType(), region, revision) != region)
    return CountryOfRegion(region);
  return CountryFromCountryLetter(letter, GetVolumeType(), region, revision);
}

void Volume::HashRangeIntoSyncHash(SHA1::Context& hash, u64 offset, u64 length,
                                   const Partition& partition) const
{
  // A range that cannot be read adds nothing, and the hash carries on without it.
  if (const std::optional<std::vector<u8>> bytes = ReadBytes(offset, length, partition))
    hash.Update(*bytes);
}

void Volume::HashTMDIntoSyncHash(SHA1::Context& hash, const Partition& partition) const
{
  const IOS::HLE::TMDReader& tmd = GetTMD(partition);
  if (!tmd.IsValid())
    return;

  // The cast fixes the region at four bytes, whatever the size of its enum.
  HashLittleEndian(hash, tmd.GetIOSId(), tmd.GetTitleId(), tmd.GetTitleType(), tmd.GetGroupId(),
                   u32(tmd.GetRegion()), tmd.GetTitleVersion(), tmd.GetBootIndex());
  for (const IOS::HLE::Content& content : tmd.GetContents())
  {
    HashLittleEndian(hash, content.id, content.index, content.type, content.size);
    hash.Update(content.sha1);
  }
}
}  // namespace DiscIO
