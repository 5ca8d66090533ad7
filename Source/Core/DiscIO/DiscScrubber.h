// Works out which clusters of a disc hold something that can be read. The rest is filler.

#pragma once

#include <vector>

#include "Common/CommonTypes.h"

namespace DiscIO
{
class Volume;
struct Partition;

class DiscScrubber
{
public:
  static constexpr u64 CLUSTER_SIZE = 0x8000;

  // Keeps no reference to the volume. After a failure no cluster counts as free.
  bool SetupScrub(const Volume& volume);

  bool CanBlockBeScrubbed(u64 raw_offset) const;

private:
  bool ParseDisc(const Volume& volume);
  bool ParsePartitionHeader(const Volume& volume, const Partition& partition);
  bool ParsePartitionData(const Volume& volume, const Partition& partition);

  void MarkRaw(u64 offset, u64 size);
  // A data offset of 0 stands for the raw disc.
  void MarkData(u64 partition_data_offset, u64 offset, u64 size);

  std::vector<bool> m_free;
  u64 m_disc_size = 0;
  bool m_has_wii_hashes = false;
  bool m_is_scrubbing = false;
};
}  // namespace DiscIO
