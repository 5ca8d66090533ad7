/*
 * Serves reads of encrypted partition data by building the group around each position and copying
 * from it. A group is rebuilt only when its raw offset differs from that of the held one, so the
 * exception handler runs once per build, not once per read.
 */
#include "DiscIO/Volumes/WiiEncryptionCache.h"

#include <algorithm>

#include "Common/Align.h"

namespace DiscIO
{
bool WiiEncryptionCache::EncryptGroup(u64 group_offset,
                                      const VolumeWii::DecryptedPartition& partition,
                                      const HashExceptionHandler& handler)
{
  if (!m_group)
    m_group = std::make_unique<std::array<u8, VolumeWii::GROUP_SIZE>>();

  // The buffer is about to be overwritten, so the old group must not be found again if building
  // fails.
  Forget();
  // Each raw group holds less data than its size: raw offset 0x200000, group 1, becomes data
  // offset 0x1F0000.
  const u64 data_offset = group_offset / VolumeWii::GROUP_SIZE * VolumeWii::GROUP_DATA_SIZE;
  const auto adjust_hashes = [&](VolumeWii::GroupHashes hashes) {
    if (handler)
      handler(hashes, group_offset);
  };
  if (!VolumeWii::EncryptGroup(data_offset, partition, m_owner, *m_group, adjust_hashes))
    return false;
  m_group_raw_offset = partition.data_offset + group_offset;
  return true;
}

bool WiiEncryptionCache::ReadEncrypted(u64 offset, u64 length, u8* out,
                                       const VolumeWii::DecryptedPartition& partition,
                                       const HashExceptionHandler& handler)
{
  for (ReadCursor cursor{offset, length, out}; cursor.remaining != 0;)
  {
    const u64 group_offset = Common::AlignDown(cursor.offset, VolumeWii::GROUP_SIZE);
    if (partition.data_offset + group_offset != m_group_raw_offset &&
        !EncryptGroup(group_offset, partition, handler))
    {
      return false;
    }
    const u64 in_group = cursor.offset - group_offset;
    const u64 count = std::min(cursor.remaining, VolumeWii::GROUP_SIZE - in_group);
    std::copy_n(m_group->data() + in_group, count, cursor.out);
    cursor.Advance(count);
  }
  return true;
}
}  // namespace DiscIO
