// One partition of a virtual disc, which for the GameCube is the whole disc: header, apploader,
// boot DOL, file-system table and files, laid out one after the other.

#pragma once

#include <functional>

#include "DiscIO/Titles/IOSC.h"
#include "DiscIO/VirtualDisc/FSTBuilder.h"

namespace DiscIO
{
class Volume;

// How a patch changes a disc that is rebuilt from a volume. Either hook may be empty.
struct RebuildHooks
{
  // Gets boot.bin, bi2.bin and apploader.img, which are found again by their tags.
  std::function<void(FSTBuildEntry::Children& system_files)> system_files;
  std::function<void(FSTBuildEntry::Children& files, FSTBuildEntry& main_dol)> file_tree;
};

// The first bytes of a host file. A file that cannot be read has none.
std::vector<u8> ReadHostFileStart(const std::string& path, u64 max_size);

class VirtualPartition
{
public:
  enum class DiscType
  {
    Detect,
    Wii,
  };

  // Both give nothing only when the files do not fit on a disc. Any other damage is logged, and
  // shows in what the partition holds. The root ends in a separator.
  static std::optional<VirtualPartition> FromFolder(const std::string& root, DiscType type);
  static std::optional<VirtualPartition> FromVolume(const Volume& volume,
                                                    const Partition& partition, DiscType type,
                                                    const RebuildHooks& hooks,
                                                    DiscContentOwner& owner);

  DiscContentSet contents;
  u64 data_size = 0;
  bool is_wii = false;
  IOS::HLE::AESKey title_key{};

  // Where the partition came from: one or the other.
  std::string root;
  std::optional<Partition> wrapped_partition;

private:
  u32 AddressShift() const;
  void SetHeaderField(u64 field, u64 value);

  void DetectDiscType(std::vector<u8> header, DiscType type);
  void PlaceBI2(std::vector<u8> bi2);
  // Each returns the address of what follows.
  u64 PlaceApploader(std::vector<u8> apploader, std::string_view name);
  u64 PlaceBootDOL(const FSTBuildEntry& dol, u64 address);
  bool PlaceFiles(FSTBuildEntry::Children files, u64 fst_address);

  std::vector<u8> m_header;
};
}  // namespace DiscIO
