/*
 * Finds where a disc's main parts lie, from fields in its header. The single lookups give none for
 * volumes that aren't discs or fields that can't be read. GetHighestReferencedOffset combines them
 * with the file system's entries, partition by partition, to tell how far the disc's contents
 * reach.
 */
#include "DiscIO/DiscLayout.h"

#include <algorithm>

#include "DiscIO/DOLHeader.h"
#include "DiscIO/FileSystem.h"
#include "DiscIO/Volume.h"

namespace DiscIO
{
namespace
{
constexpr u64 END_OF_GAMECUBE_HEADERS = 0x460;

std::optional<u64> ReadLayoutField(const Volume& volume, const Partition& partition, u64 field)
{
  if (!IsDisc(volume.GetVolumeType()))
    return std::nullopt;
  return volume.ReadSwappedAndShifted(field, partition);
}

// Works in offsets within the partition and converts only the final maximum to a place in the
// image. The result is the end of the furthest part, one past its last byte. Parts that can't be
// read are left out, so it may be too low for a damaged disc.
u64 HighestOffsetInPartition(const Volume& volume, const Partition& partition)
{
  u64 highest = partition == NO_PARTITION ? 0 : DiscHeader::SIZE;

  if (const std::optional<u64> dol = GetBootDOLOffset(volume, partition))
  {
    if (const std::optional<u32> size = GetBootDOLSize(volume, partition, *dol))
      highest = std::max(highest, *dol + *size);
  }

  const std::optional<u64> fst = GetFSTOffset(volume, partition);
  const std::optional<u64> fst_size = GetFSTSize(volume, partition);
  if (fst && fst_size)
    highest = std::max(highest, *fst + *fst_size);

  if (const FileSystem* file_system = volume.GetFileSystem(partition))
  {
    ForEachFile(file_system->GetRoot(), [&](const FileInfo& file) {
      highest = std::max(highest, file.GetOffset() + file.GetSize());
    });
  }
  return volume.PartitionOffsetToRawOffset(highest, partition);
}
}  // namespace

std::optional<u64> GetApploaderSize(const Volume& volume, const Partition& partition)
{
  const auto code = volume.ReadSwapped<u32>(Apploader::ADDRESS + Apploader::CODE_SIZE, partition);
  const auto trailer =
      volume.ReadSwapped<u32>(Apploader::ADDRESS + Apploader::TRAILER_SIZE, partition);
  if (!code || !trailer)
    return std::nullopt;
  return Apploader::HEADER_SIZE + *code + *trailer;
}

std::optional<u64> GetBootDOLOffset(const Volume& volume, const Partition& partition)
{
  const std::optional<u64> offset = ReadLayoutField(volume, partition, DiscHeader::DOL_OFFSET);
  // Zero means that there is no DOL. A failed read doesn't compare equal to zero and is passed on
  // as none.
  return offset == 0u ? std::nullopt : offset;
}

std::optional<u32> GetBootDOLSize(const Volume& volume, const Partition& partition, u64 dol_offset)
{
  DOLHeader table;
  // Reads just the three columns, 3 * 18 * 4 = 216 bytes. The fields from bss_address on stay
  // unset and must not be used here.
  if (!IsDisc(volume.GetVolumeType()) || !volume.Read(dol_offset, offsetof(DOLHeader, bss_address),
                                                      reinterpret_cast<u8*>(&table), partition))
  {
    return std::nullopt;
  }

  u32 end = 0;
  // Section offsets count from the start of the DOL, so the furthest end is the size with the
  // header included: offset 0x100 and size 0x2000 give 0x2100.
  for (size_t i = 0; i < table.offsets.size(); ++i)
    end = std::max<u32>(end, table.offsets[i] + table.sizes[i]);
  return end;
}

std::optional<u64> GetFSTOffset(const Volume& volume, const Partition& partition)
{
  return ReadLayoutField(volume, partition, DiscHeader::FST_OFFSET);
}

std::optional<u64> GetFSTSize(const Volume& volume, const Partition& partition)
{
  return ReadLayoutField(volume, partition, DiscHeader::FST_SIZE);
}

bool FitsInImage(const Volume& volume, u64 size)
{
  // A directory is accepted at any size, since there is no single image file to measure against.
  return volume.GetBlobType() == BlobType::DIRECTORY || size <= volume.GetRawSize();
}

u64 GetHighestReferencedOffset(const Volume& volume)
{
  std::vector<Partition> partitions = volume.GetPartitions();
  // A partition whose magic can't be read is dropped as well, because an empty optional differs
  // from the constant.
  std::erase_if(partitions, [&](const Partition& partition) {
    return volume.ReadSwapped<u32>(DiscHeader::WII_MAGIC, partition) != WII_DISC_MAGIC;
  });
  // With no partition left, the volume is measured as a whole.
  if (partitions.empty())
    partitions.push_back(NO_PARTITION);

  const bool gamecube = volume.GetVolumeType() == VolumeType::GameCubeDisc;
  // The result is never below this, even when nothing else can be read.
  u64 highest = gamecube ? END_OF_GAMECUBE_HEADERS : WiiDisc::FIRST_PARTITION;
  for (const Partition& partition : partitions)
    highest = std::max(highest, HighestOffsetInPartition(volume, partition));
  return highest;
}
}  // namespace DiscIO
