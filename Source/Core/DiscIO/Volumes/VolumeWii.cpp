/*
 * Finds the partitions of a Wii disc and gives access to their tickets, TMDs, certificates, hash
 * tables and file systems. The constructor reads two flags and the partition tables; a
 * PartitionDetails entry then loads each item on first use and keeps it. The Load methods for
 * header items read the raw disc, while names come through a partition's file system. The first
 * data partition becomes m_game_partition, on which the names, the banner and most of the sync
 * hash rest.
 */
#include "DiscIO/Volumes/VolumeWii.h"

#include <algorithm>

#include "Common/Logging/Log.h"
#include "DiscIO/FileSystemGCWii.h"
#include "DiscIO/Volumes/SaveBannerFile.h"

namespace DiscIO
{
namespace
{
using IOS::HLE::TicketReader;
using IOS::HLE::TMDReader;

// Far beyond any real disc. They only bound the work that a damaged one causes.
constexpr u32 MAX_PARTITIONS_PER_GROUP = 1024;
constexpr u32 MAX_CERTIFICATE_CHAIN_SIZE = 1 << 20;

// A group's record and a partition's record are both a pair of words.
constexpr u64 RECORD_SIZE = 8;
constexpr u64 SECOND_WORD = 4;

constexpr u64 BANNER_NAMES_OFFSET = 0x5C;
constexpr u64 SYNC_HASHED_HEADER_SIZE = 0x80;

// Null when the ticket yields no title key, so users of the result must check it.
std::unique_ptr<AES::Context> CreateDecryptor(const TicketReader& ticket)
{
  const std::optional<IOS::HLE::AESKey> key = ticket.DecryptTitleKey();
  return key ? AES::CreateDecryptContext(key->data()) : nullptr;
}
}  // namespace

// Nothing is read here; each lambda runs when its item is first needed. The one for key captures
// this and loads the ticket in turn, so an entry must stay at the address where it was built.
VolumeWii::PartitionDetails::PartitionDetails(const VolumeWii& volume, Partition partition,
                                              u32 partition_type)
    : type(partition_type),
      raw_data_offset([&volume, partition] { return volume.LoadRawDataOffset(partition); }),
      ticket([&volume, partition] { return volume.LoadTicket(partition); }),
      tmd([&volume, partition] { return volume.LoadTMD(partition); }),
      certificate_chain([&volume, partition] { return volume.LoadCertificateChain(partition); }),
      h3_table([&volume, partition] { return volume.LoadH3Table(partition); }),
      key([this] { return CreateDecryptor(*ticket); }),
      file_system([&volume, partition] { return FileSystemGCWii::Load(volume, partition); })
{
}

// Both flags are negative: a zero byte means that the feature is present. A flag that cannot be
// read compares unequal to 0 and counts as absent.
VolumeWii::VolumeWii(std::unique_ptr<BlobReader> reader)
    : VolumeDisc(std::move(reader)),
      m_has_hashes(m_reader->ReadSwapped<u8>(DiscHeader::WII_NO_HASHES) == 0),
      m_has_encryption(m_reader->ReadSwapped<u8>(DiscHeader::WII_NO_ENCRYPTION) == 0)
{
  if (m_has_encryption && !m_has_hashes)
    LOG_ERROR(DIO, "Wii disc has encryption but no hashes! This probably won't work well");

  for (u32 group = 0; group < WiiDisc::PARTITION_GROUP_COUNT; ++group)
    ReadPartitionGroup(group);
}

void VolumeWii::ReadPartitionGroup(u32 group)
{
  // A group's record holds the number of its partitions and then the offset of their table.
  // Records are 8 bytes apart, so group 2 has its count at 16 and its table offset at 20 from
  // PARTITION_GROUPS.
  const u64 group_record = WiiDisc::PARTITION_GROUPS + group * RECORD_SIZE;
  const std::optional<u32> count = ReadSwapped<u32>(group_record, NO_PARTITION);
  const std::optional<u64> table = ReadSwappedAndShifted(group_record + SECOND_WORD, NO_PARTITION);
  if (!count || !table)
    return;

  // The count comes from the disc: a damaged value of 4 billion ends after 1024 records. A record
  // that cannot be read is skipped without giving up the rest.
  for (u32 i = 0; i < std::min(*count, MAX_PARTITIONS_PER_GROUP); ++i)
  {
    const u64 record = *table + i * RECORD_SIZE;
    const std::optional<u64> offset = ReadSwappedAndShifted(record, NO_PARTITION);
    const std::optional<u32> type = ReadSwapped<u32>(record + SECOND_WORD, NO_PARTITION);
    if (!offset || !type)
      continue;

    const Partition partition(*offset);
    // Only the first data partition found is kept, so the order of groups and records decides
    // which one is the game.
    if (m_game_partition == NO_PARTITION && *type == WiiDisc::PARTITION_DATA)
      m_game_partition = partition;
    // Builds the entry in place, as its lambdas require. If a table lists the same partition
    // twice, the first type stays.
    m_partitions.try_emplace(partition, *this, partition, *type);
  }
}

const VolumeWii::PartitionDetails* VolumeWii::FindPartition(const Partition& partition) const
{
  const auto found = m_partitions.find(partition);
  return found != m_partitions.end() ? &found->second : nullptr;
}

// Offsets in a partition's header count from the start of the partition, so its position is added
// twice: to find the field and to find the item. NO_PARTITION selects the raw disc. The caller
// must bound a size that comes from the disc.
std::vector<u8> VolumeWii::ReadHeaderItem(const Partition& partition, u64 offset_field,
                                          u64 size) const
{
  const std::optional<u64> offset =
      ReadSwappedAndShifted(partition.offset + offset_field, NO_PARTITION);
  if (!offset)
    return {};
  return ReadBytes(partition.offset + *offset, size, NO_PARTITION).value_or(std::vector<u8>{});
}

u64 VolumeWii::LoadRawDataOffset(const Partition& partition) const
{
  const u64 field = partition.offset + PartitionHeader::DATA_OFFSET;
  // An unreadable field counts as 0, which leaves the start of the partition itself.
  return partition.offset + ReadSwappedAndShifted(field, NO_PARTITION).value_or(0);
}

TicketReader VolumeWii::LoadTicket(const Partition& partition) const
{
  // The ticket is the first thing in a partition, so it needs no offset field.
  auto bytes = ReadBytes(partition.offset, TicketReader::TICKET_SIZE, NO_PARTITION);
  return bytes ? TicketReader(std::move(*bytes)) : TicketReader();
}

TMDReader VolumeWii::LoadTMD(const Partition& partition) const
{
  const auto size = ReadSwapped<u32>(partition.offset + PartitionHeader::TMD_SIZE, NO_PARTITION);
  if (!size)
    return {};
  // Checked before ReadHeaderItem, which would otherwise try to read whatever size the disc
  // states.
  if (!IOS::HLE::IsTMDSizeValid(*size))
  {
    LOG_ERROR(DIO, "Invalid TMD size");
    return {};
  }
  return TMDReader(ReadHeaderItem(partition, PartitionHeader::TMD_OFFSET, *size));
}

std::vector<u8> VolumeWii::LoadCertificateChain(const Partition& partition) const
{
  const auto size =
      ReadSwapped<u32>(partition.offset + PartitionHeader::CERTIFICATES_SIZE, NO_PARTITION);
  // Chains above 1 MiB are treated as damage and dropped.
  if (!size || *size > MAX_CERTIFICATE_CHAIN_SIZE)
    return {};
  return ReadHeaderItem(partition, PartitionHeader::CERTIFICATES_OFFSET, *size);
}

std::vector<u8> VolumeWii::LoadH3Table(const Partition& partition) const
{
  // A disc without hashes has no table to read, whatever its offset field says.
  if (!m_has_hashes)
    return {};
  return ReadHeaderItem(partition, PartitionHeader::H3_OFFSET, H3_TABLE_SIZE);
}

std::vector<Partition> VolumeWii::GetPartitions() const
{
  std::vector<Partition> partitions;
  for (const auto& [partition, details] : m_partitions)
    partitions.push_back(partition);
  return partitions;
}

std::optional<u32> VolumeWii::GetPartitionType(const Partition& partition) const
{
  const PartitionDetails* details = FindPartition(partition);
  return details ? std::optional(details->type) : std::nullopt;
}

std::optional<u64> VolumeWii::GetTitleID(const Partition& partition) const
{
  const TicketReader& ticket = GetTicket(partition);
  return ticket.IsValid() ? std::optional(ticket.GetTitleId()) : std::nullopt;
}

const TicketReader& VolumeWii::GetTicket(const Partition& partition) const
{
  const PartitionDetails* details = FindPartition(partition);
  // Gives a reference to the copy kept in the partition's entry, loading it on first use. An
  // unknown partition gets the base class's fallback, as in GetTMD and GetCertificateChain.
  return details ? *details->ticket : Volume::GetTicket(partition);
}

const TMDReader& VolumeWii::GetTMD(const Partition& partition) const
{
  const PartitionDetails* details = FindPartition(partition);
  return details ? *details->tmd : Volume::GetTMD(partition);
}

const std::vector<u8>& VolumeWii::GetCertificateChain(const Partition& partition) const
{
  const PartitionDetails* details = FindPartition(partition);
  return details ? *details->certificate_chain : Volume::GetCertificateChain(partition);
}

const FileSystem* VolumeWii::GetFileSystem(const Partition& partition) const
{
  const PartitionDetails* details = FindPartition(partition);
  // The entry keeps ownership of the file system. The pointer is null for an unknown partition and
  // for one without a loaded file system.
  return details ? details->file_system->get() : nullptr;
}

std::string VolumeWii::GetGameTDBID(const Partition& partition) const
{
  return GetGameID(partition);
}

Region VolumeWii::GetRegion() const
{
  return RegionFromHeaderCode(m_reader->ReadSwapped<u32>(WiiDisc::REGION_DATA));
}

LocalizedTexts VolumeWii::GetLongNames() const
{
  std::array<u8, WII_BANNER_NAMES_BYTES> names;
  const u64 size = ReadFile(*this, m_game_partition, BANNER_PATH, names.data(), names.size(),
                            BANNER_NAMES_OFFSET);
  // The array starts uninitialised, so only the bytes that ReadFile has filled may be passed on; a
  // missing banner gives an empty span.
  return ReadWiiBannerNames(std::span(names).first(size));
}

std::vector<u32> VolumeWii::GetBanner(u32* width, u32* height) const
{
  *width = *height = 0;
  // The picture is not taken from the disc but looked up by the title ID in the game partition's
  // ticket, so there is none without a valid ticket.
  const std::optional<u64> title_id = GetTitleID(m_game_partition);
  return title_id ? SaveBannerFile(*title_id).GetBanner(width, height) : std::vector<u32>{};
}

SHA1::Hash VolumeWii::GetSyncHash() const
{
  const std::unique_ptr<SHA1::Context> hash = SHA1::CreateContext();
  // The disc's own header and region word lie outside the partitions, so the partition hashes
  // below do not cover them. As in HashGamePartitionIntoSyncHash, the order of the steps is part
  // of the result.
  HashRangeIntoSyncHash(*hash, 0, SYNC_HASHED_HEADER_SIZE, NO_PARTITION);
  HashRangeIntoSyncHash(*hash, WiiDisc::REGION_DATA, sizeof(u32), NO_PARTITION);

  // Where the game lies on the disc decides its read times.
  const u64 data_start = PartitionOffsetToRawOffset(0, m_game_partition);
  hash->Update(reinterpret_cast<const u8*>(&data_start), sizeof(data_start));

  HashTMDIntoSyncHash(*hash, m_game_partition);
  HashGamePartitionIntoSyncHash(*hash);
  return hash->Finish();
}
}  // namespace DiscIO
