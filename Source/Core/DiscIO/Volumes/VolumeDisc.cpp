/*
 * Answers queries about a disc's identity by reading fixed offsets of its header, decoding them
 * anew on each call. Text fields pass through ReadField, which turns a failed read into an empty
 * array, while numeric ones hand on an empty optional or use a fallback. Derived classes use the
 * protected helpers for their region and their sync hash.
 */
#include "DiscIO/Volumes/VolumeDisc.h"

#include "DiscIO/DiscLayout.h"
#include "DiscIO/FileSystem.h"

namespace DiscIO
{
namespace
{
constexpr u64 GAME_ID_SIZE = 6;
constexpr u64 MAKER_ID_SIZE = 2;
constexpr u64 APPLOADER_DATE_SIZE = 16;
constexpr u32 NKIT_MARKER = 0x4E4B4954;  // "NKIT"
}  // namespace

std::vector<u8> VolumeDisc::ReadField(u64 offset, u64 size, const Partition& partition) const
{
  return ReadBytes(offset, size, partition).value_or(std::vector<u8>{});
}

std::string VolumeDisc::GetGameID(const Partition& partition) const
{
  return DecodeIDString(ReadField(DiscHeader::GAME_ID, GAME_ID_SIZE, partition));
}

std::string VolumeDisc::GetMakerID(const Partition& partition) const
{
  return DecodeIDString(ReadField(DiscHeader::MAKER_ID, MAKER_ID_SIZE, partition));
}

std::optional<u16> VolumeDisc::GetRevision(const Partition& partition) const
{
  return ReadSwapped<u8>(DiscHeader::REVISION, partition);
}

std::optional<u8> VolumeDisc::GetDiscNumber(const Partition& partition) const
{
  return ReadSwapped<u8>(DiscHeader::DISC_NUMBER, partition);
}

std::string VolumeDisc::GetInternalName(const Partition& partition) const
{
  return DecodeHeaderString(
      ReadField(DiscHeader::INTERNAL_NAME, DiscHeader::INTERNAL_NAME_SIZE, partition));
}

std::string VolumeDisc::GetApploaderDate(const Partition& partition) const
{
  return DecodeHeaderString(ReadField(Apploader::ADDRESS, APPLOADER_DATE_SIZE, partition));
}

Country VolumeDisc::GetCountry(const Partition& partition) const
{
  return CountryOfLetter(ReadSwapped<u8>(DiscHeader::COUNTRY_LETTER, partition).value_or(0));
}

bool VolumeDisc::IsNKit() const
{
  return ReadSwapped<u32>(DiscHeader::NKIT_MARKER, NO_PARTITION) == NKIT_MARKER;
}

Region VolumeDisc::RegionFromHeaderCode(std::optional<u32> code)
{
  // The bound is checked before the cast, so a damaged header cannot yield a value above NTSC_K. A
  // code that could not be read gives Unknown as well.
  return code && *code <= u32(Region::NTSC_K) ? Region(*code) : Region::Unknown;
}

void VolumeDisc::HashGamePartitionIntoSyncHash(SHA1::Context& hash) const
{
  // The result depends on the order of the ranges below as well as on their bytes, so moving,
  // adding or dropping one changes the sync hash.
  const Partition partition = GetGamePartition();
  const auto hash_range = [&](u64 offset, u64 length) {
    HashRangeIntoSyncHash(hash, offset, length, partition);
  };

  // One range covers the header, whatever lies before the apploader, and the apploader itself.
  // Without a readable size it ends at Apploader::ADDRESS.
  hash_range(0, Apploader::ADDRESS + GetApploaderSize(*this, partition).value_or(0));
  if (const std::optional<u64> dol = GetBootDOLOffset(*this, partition))
    hash_range(*dol, GetBootDOLSize(*this, partition, *dol).value_or(0));
  const u64 fst_size = GetFSTSize(*this, partition).value_or(0);
  // The size comes from the disc, so a damaged one that exceeds the image leaves the FST out.
  if (const std::optional<u64> fst = GetFSTOffset(*this, partition);
      fst && FitsInImage(*this, fst_size))
    hash_range(*fst, fst_size);

  if (const FileSystem* file_system = GetFileSystem(partition))
  {
    const std::unique_ptr<FileInfo> banner = file_system->FindByPath(BANNER_PATH);
    if (banner && !banner->IsDirectory())
      hash_range(banner->GetOffset(), banner->GetSize());
  }
}
}  // namespace DiscIO
