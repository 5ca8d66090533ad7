// What GameCube and Wii discs have in common: the header at the start of the disc and of every
// partition.

#pragma once

#include "DiscIO/Volume.h"

namespace DiscIO
{
class VolumeDisc : public Volume
{
public:
  using Volume::Volume;

  std::string GetGameID(const Partition& partition = NO_PARTITION) const override;
  std::string GetMakerID(const Partition& partition = NO_PARTITION) const override;
  std::optional<u16> GetRevision(const Partition& partition = NO_PARTITION) const override;
  std::optional<u8> GetDiscNumber(const Partition& partition = NO_PARTITION) const override;
  std::string GetInternalName(const Partition& partition = NO_PARTITION) const override;
  std::string GetApploaderDate(const Partition& partition = NO_PARTITION) const override;
  Country GetCountry(const Partition& partition = NO_PARTITION) const override;
  bool IsNKit() const override;

protected:
  static constexpr std::string_view BANNER_PATH = "opening.bnr";

  static Region RegionFromHeaderCode(std::optional<u32> code);
  void HashGamePartitionIntoSyncHash(SHA1::Context& hash) const;

private:
  // Empty when it cannot be read.
  std::vector<u8> ReadField(u64 offset, u64 size, const Partition& partition) const;
};
}  // namespace DiscIO
