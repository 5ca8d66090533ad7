// One opened game medium: a GameCube disc, a Wii disc or a WAD. It tells what the medium is and
// gives the bytes of its partitions, decrypted. Like its reader it serves one thread at a time.

#pragma once

#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "Common/Crypto/SHA1.h"
#include "DiscIO/BlobReader.h"
#include "DiscIO/Enums.h"
#include "DiscIO/Partition.h"
#include "DiscIO/Titles/TMDReader.h"
#include "DiscIO/Titles/TicketReader.h"

namespace DiscIO
{
class FileSystem;

using LocalizedTexts = std::map<Language, std::string>;

class Volume
{
public:
  explicit Volume(std::unique_ptr<BlobReader> reader);
  Volume(const Volume&) = delete;
  Volume& operator=(const Volume&) = delete;
  virtual ~Volume();

  virtual bool Read(u64 offset, u64 length, u8* out, const Partition& partition) const = 0;

  // A length that the medium cannot hold fails without being allocated.
  std::optional<std::vector<u8>> ReadBytes(u64 offset, u64 length,
                                           const Partition& partition) const;
  std::optional<u64> ReadSwappedAndShifted(u64 offset, const Partition& partition) const;

  template <typename T>
  std::optional<T> ReadSwapped(u64 offset, const Partition& partition) const
  {
    u8 bytes[sizeof(T)];
    if (!Read(offset, sizeof(bytes), bytes, partition))
      return std::nullopt;
    return Common::ReadBigEndian<T>(bytes);
  }

  // Null when the partition has no valid file system.
  virtual const FileSystem* GetFileSystem(const Partition& partition) const = 0;

  virtual VolumeType GetVolumeType() const = 0;
  virtual std::string GetGameID(const Partition& partition = NO_PARTITION) const = 0;
  virtual std::string GetGameTDBID(const Partition& partition = NO_PARTITION) const = 0;
  virtual std::string GetMakerID(const Partition& partition = NO_PARTITION) const = 0;
  virtual std::optional<u16> GetRevision(const Partition& partition = NO_PARTITION) const = 0;
  virtual std::string GetInternalName(const Partition& partition = NO_PARTITION) const = 0;
  virtual std::string GetApploaderDate(const Partition& partition = NO_PARTITION) const = 0;
  virtual std::optional<u8> GetDiscNumber(const Partition& = NO_PARTITION) const { return 0; }
  virtual Region GetRegion() const = 0;
  virtual Country GetCountry(const Partition& partition = NO_PARTITION) const = 0;
  virtual bool IsDatelDisc() const = 0;
  virtual bool IsNKit() const = 0;

  // Tells whether two players have the same game without reading all of it.
  virtual SHA1::Hash GetSyncHash() const = 0;

  virtual LocalizedTexts GetShortNames() const { return {}; }
  virtual LocalizedTexts GetLongNames() const { return {}; }
  virtual LocalizedTexts GetShortMakers() const { return {}; }
  virtual LocalizedTexts GetLongMakers() const { return {}; }
  virtual LocalizedTexts GetDescriptions() const { return {}; }
  // Pixels of the form 0xAARRGGBB.
  virtual std::vector<u32> GetBanner(u32* width, u32* height) const = 0;

  // Wii discs.
  virtual bool HasWiiHashes() const { return false; }
  virtual bool HasWiiEncryption() const { return false; }
  virtual u32 GetOffsetShift() const { return 0; }
  virtual std::vector<Partition> GetPartitions() const { return {}; }
  virtual Partition GetGamePartition() const { return NO_PARTITION; }
  virtual std::optional<u32> GetPartitionType(const Partition&) const { return std::nullopt; }
  virtual u64 PartitionOffsetToRawOffset(u64 offset, const Partition&) const { return offset; }
  virtual bool CheckH3TableIntegrity(const Partition&) const { return false; }
  virtual bool CheckBlockIntegrity(u64 /*block_index*/, const Partition&) const { return false; }
  virtual bool CheckBlockIntegrity(u64 /*block_index*/, const u8* /*raw_block*/,
                                   const Partition&) const
  {
    return false;
  }

  // Wii discs and WADs.
  virtual std::optional<u64> GetTitleID(const Partition& = NO_PARTITION) const
  {
    return std::nullopt;
  }
  virtual const IOS::HLE::TicketReader& GetTicket(const Partition& partition) const;
  virtual const IOS::HLE::TMDReader& GetTMD(const Partition& partition) const;
  virtual const std::vector<u8>& GetCertificateChain(const Partition& partition) const;

  // WADs.
  virtual std::vector<u8> GetContent(u16 /*index*/) const { return {}; }
  virtual std::vector<u64> GetContentOffsets() const { return {}; }
  virtual IOS::HLE::TicketReader GetTicketWithFixedCommonKey() const { return {}; }
  virtual bool CheckContentIntegrity(const IOS::HLE::Content&, std::span<const u8> /*encrypted*/,
                                     const IOS::HLE::TicketReader&) const
  {
    return false;
  }

  BlobType GetBlobType() const { return m_reader->GetBlobType(); }
  u64 GetDataSize() const { return m_reader->GetDataSize(); }
  DataSizeType GetDataSizeType() const { return m_reader->GetDataSizeType(); }
  u64 GetRawSize() const { return m_reader->GetRawSize(); }
  const BlobReader& GetBlobReader() const { return *m_reader; }

protected:
  // Ten languages of 42 UTF-16 units each.
  static constexpr size_t WII_BANNER_NAME_BYTES = 42 * 2;
  static constexpr size_t WII_BANNER_NAMES_BYTES = 10 * WII_BANNER_NAME_BYTES;

  static std::string DecodeIDString(std::span<const u8> bytes);
  static LocalizedTexts ReadWiiBannerNames(std::span<const u8> names);
  std::string DecodeHeaderString(std::span<const u8> field) const;

  // The country that an ID's letter names, unless the letter contradicts the region.
  Country CountryOfLetter(u8 letter) const;

  void HashRangeIntoSyncHash(SHA1::Context& hash, u64 offset, u64 length,
                             const Partition& partition) const;
  void HashTMDIntoSyncHash(SHA1::Context& hash, const Partition& partition) const;

  std::unique_ptr<BlobReader> m_reader;
};

// Each factory gives null when the input is not of its kind. A disc may also be named by the
// sys/main.dol of an extracted folder.
std::unique_ptr<Volume> CreateDisc(const std::string& path);
std::unique_ptr<Volume> CreateDiscFromBlob(std::unique_ptr<BlobReader> reader);
std::unique_ptr<Volume> CreateWAD(const std::string& path);
std::unique_ptr<Volume> CreateWAD(std::unique_ptr<BlobReader> reader);

// A disc or a WAD. Unlike CreateDisc it never loads the disc into memory.
std::unique_ptr<Volume> CreateVolume(const std::string& path);
std::unique_ptr<Volume> CreateVolume(std::unique_ptr<BlobReader> reader);
}  // namespace DiscIO
