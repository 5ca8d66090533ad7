/*
 * Builds a map with one flag for each 0x8000-byte cluster of a disc, all free at first, and clears
 * the flags of the clusters where it finds headers, tables, boot code or files. SetupScrub sizes
 * the map and then walks the partitions, passing the extents it finds through MarkData or MarkRaw.
 * CanBlockBeScrubbed answers from the map afterwards, and calls nothing free unless the whole walk
 * succeeded.
 */
#include "DiscIO/DiscScrubber.h"

#include <algorithm>

#include "Common/Align.h"
#include "Common/Logging/Log.h"
#include "DiscIO/DiscLayout.h"
#include "DiscIO/FileSystem.h"
#include "DiscIO/Volumes/VolumeWii.h"

namespace DiscIO
{
bool DiscScrubber::SetupScrub(const Volume& volume)
{
  // The size has to be known first, since it sets the length of the map and MarkRaw clamps to it.
  // Rounding up gives a short last cluster its own flag: 0x8001 bytes need two.
  m_disc_size = volume.GetDataSize();
  m_has_wii_hashes = volume.HasWiiHashes();
  m_free.assign(Common::DivideRoundingUp(m_disc_size, CLUSTER_SIZE), true);
  m_is_scrubbing = ParseDisc(volume);
  return m_is_scrubbing;
}

bool DiscScrubber::CanBlockBeScrubbed(u64 raw_offset) const
{
  // Clusters past the end of the map count as free too, and testing for them first keeps the
  // lookup in bounds.
  const u64 cluster = raw_offset / CLUSTER_SIZE;
  return m_is_scrubbing && (cluster >= m_free.size() || m_free[cluster]);
}

void DiscScrubber::MarkRaw(u64 offset, u64 size)
{
  // A cluster counts as used once any byte of it is: offset 0x7FFF with size 2 ends at 0x8001 and
  // clears clusters 0 and 1. The clamp keeps the loop within the map.
  const u64 end = std::min(offset + size, m_disc_size);
  for (u64 cluster = offset / CLUSTER_SIZE; cluster * CLUSTER_SIZE < end; ++cluster)
    m_free[cluster] = false;
}

void DiscScrubber::MarkData(u64 partition_data_offset, u64 offset, u64 size)
{
  if (partition_data_offset == 0)
    return MarkRaw(offset, size);

  // With hashes, a cluster carries only BLOCK_DATA_SIZE bytes of partition data, so the extent is
  // first turned into whole clusters and only then into raw offsets.
  const u64 bytes_per_cluster = m_has_wii_hashes ? VolumeWii::BLOCK_DATA_SIZE : CLUSTER_SIZE;
  const u64 first = offset / bytes_per_cluster;
  const u64 count = size == 0 ? 0 : (offset + size - 1) / bytes_per_cluster + 1 - first;
  MarkRaw(partition_data_offset + first * CLUSTER_SIZE, count * CLUSTER_SIZE);
}

bool DiscScrubber::ParseDisc(const Volume& volume)
{
  const std::vector<Partition> partitions = volume.GetPartitions();
  if (partitions.empty())
    return ParsePartitionData(volume, NO_PARTITION);

  MarkRaw(0, WiiDisc::FIRST_PARTITION);
  // One partition that fails ends the walk and fails the whole disc, as its unmarked data would
  // otherwise pass for filler.
  return std::ranges::all_of(partitions, [&](const Partition& partition) {
    return ParsePartitionHeader(volume, partition) && ParsePartitionData(volume, partition);
  });
}

bool DiscScrubber::ParsePartitionHeader(const Volume& volume, const Partition& partition)
{
  const auto size_at = [&](u64 field) {
    return volume.ReadSwapped<u32>(partition.offset + field, NO_PARTITION);
  };
  // Offsets are stored shifted and count from the partition's start, while sizes are plain byte
  // counts. A field that can't be read gives false and ends the chain below.
  const auto mark = [&](u64 offset_field, std::optional<u64> size) {
    const auto offset = volume.ReadSwappedAndShifted(partition.offset + offset_field, NO_PARTITION);
    if (offset && size)
      MarkRaw(partition.offset + *offset, *size);
    return offset && size;
  };

  MarkRaw(partition.offset, PartitionHeader::SIZE);
  return mark(PartitionHeader::TMD_OFFSET, size_at(PartitionHeader::TMD_SIZE)) &&
         mark(PartitionHeader::CERTIFICATES_OFFSET, size_at(PartitionHeader::CERTIFICATES_SIZE)) &&
         mark(PartitionHeader::H3_OFFSET, VolumeWii::H3_TABLE_SIZE);
}

bool DiscScrubber::ParsePartitionData(const Volume& volume, const Partition& partition)
{
  const FileSystem* file_system = volume.GetFileSystem(partition);
  if (!file_system)
  {
    LOG_ERROR(DIO, "Failed to read file system for the partition at {:#x}", partition.offset);
    return false;
  }

  u64 data_offset = 0;
  if (partition != NO_PARTITION)
  {
    const std::optional<u64> relative =
        volume.ReadSwappedAndShifted(partition.offset + PartitionHeader::DATA_OFFSET, NO_PARTITION);
    if (!relative)
      return false;
    data_offset = partition.offset + *relative;
  }

  const std::optional<u64> apploader_size = GetApploaderSize(volume, partition);
  const std::optional<u64> dol = GetBootDOLOffset(volume, partition);
  const std::optional<u32> dol_size = dol ? GetBootDOLSize(volume, partition, *dol) : std::nullopt;
  const std::optional<u64> fst = GetFSTOffset(volume, partition);
  const std::optional<u64> fst_size = GetFSTSize(volume, partition);
  if (!apploader_size || !dol_size || !fst || !fst_size)
    return false;

  // The disc header, BI2 and the apploader lie back to back, so one extent covers them: 0x440 +
  // 0x2000 is 0x2440, where the apploader starts.
  MarkData(data_offset, 0, Apploader::ADDRESS + *apploader_size);
  MarkData(data_offset, *dol, *dol_size);
  MarkData(data_offset, *fst, *fst_size);
  ForEachFile(file_system->GetRoot(), [&](const FileInfo& file) {
    MarkData(data_offset, file.GetOffset(), file.GetSize());
  });
  return true;
}
}  // namespace DiscIO
