// Gives the encrypted form of a Wii partition to a reader that holds only its decrypted data. The
// hash tree spans a whole group, so groups are built whole, and the last one is kept.

#pragma once

#include "DiscIO/Volumes/VolumeWii.h"

namespace DiscIO
{
class WiiEncryptionCache
{
public:
  // May change a group's hashes before they are encrypted.
  using HashExceptionHandler = std::function<void(VolumeWii::GroupHashes, u64 group_offset)>;

  explicit WiiEncryptionCache(BlobReader& owner) : m_owner(owner) {}
  WiiEncryptionCache(const WiiEncryptionCache&) = delete;
  WiiEncryptionCache& operator=(const WiiEncryptionCache&) = delete;

  // The offset counts from the start of the partition's encrypted data.
  bool ReadEncrypted(u64 offset, u64 length, u8* out,
                     const VolumeWii::DecryptedPartition& partition,
                     const HashExceptionHandler& handler = {});

  void Forget() { m_group_raw_offset.reset(); }

private:
  bool EncryptGroup(u64 group_offset, const VolumeWii::DecryptedPartition& partition,
                    const HashExceptionHandler& handler);

  BlobReader& m_owner;
  std::unique_ptr<std::array<u8, VolumeWii::GROUP_SIZE>> m_group;
  std::optional<u64> m_group_raw_offset;
};
}  // namespace DiscIO
