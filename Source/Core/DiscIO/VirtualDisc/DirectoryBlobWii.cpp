// What a virtual Wii disc has around its partitions: header, region, partition table, and each
// partition's own header.

#include "DiscIO/VirtualDisc/DirectoryBlob.h"

#include <algorithm>

#include "Common/Align.h"
#include "Common/FileUtil.h"
#include "Common/Logging/Log.h"
#include "Common/Text/Parse.h"
#include "Common/Text/StringUtil.h"

namespace DiscIO
{
namespace
{
using IOS::HLE::TicketReader;
using IOS::HLE::TMDReader;

// Where pressed discs have their game partition.
constexpr u64 GAME_PARTITION_OFFSET = 0xF80'0000;
constexpr u64 PARTITION_ALIGNMENT = 0x10000;

// Within a partition.
constexpr u64 TMD_ADDRESS = PartitionHeader::SIZE;
constexpr u64 H3_ADDRESS = 0x4000;
constexpr u64 DATA_ADDRESS = 0x20000;

// Within the partition table, which starts with the count and offset of each group.
constexpr u64 FIRST_GROUP_ADDRESS = 0x20;
constexpr u64 SECOND_GROUP_ADDRESS = 0x40;
constexpr size_t FIRST_GROUP_CAPACITY = 3;
constexpr u64 RECORD_SIZE = 8;

constexpr u64 AGE_RATINGS_OFFSET = 0x10;
constexpr u8 NO_AGE_RATING = 0x80;
constexpr u32 NO_REGION = 0xFF;

u32 Shifted(u64 offset)
{
  return u32(offset >> WII_OFFSET_SHIFT);
}

u64 EncryptedSize(u64 data_size)
{
  return Common::DivideRoundingUp(data_size, VolumeWii::BLOCK_DATA_SIZE) * VolumeWii::BLOCK_SIZE;
}

void WriteWords(u8* destination, std::initializer_list<u32> words)
{
  for (const u32 word : words)
  {
    Common::WriteBigEndian<u32>(destination, word);
    destination += sizeof(word);
  }
}

// The update comes before the game, and everything else after them in the order of its type.
u32 PlaceInOrder(u32 type)
{
  return type <= WiiDisc::PARTITION_UPDATE ? WiiDisc::PARTITION_UPDATE - type : type;
}

std::vector<u8> ReadRaw(const Volume& volume, u64 offset, u64 size)
{
  return volume.ReadBytes(offset, size, NO_PARTITION).value_or(std::vector<u8>{});
}

std::vector<u8> ReadH3Table(const Volume& volume, const Partition& partition)
{
  const std::optional<u64> offset =
      volume.ReadSwappedAndShifted(partition.offset + PartitionHeader::H3_OFFSET, NO_PARTITION);
  if (!volume.HasWiiHashes() || !offset)
    return {};
  return ReadRaw(volume, partition.offset + *offset, VolumeWii::H3_TABLE_SIZE);
}
}  // namespace

std::optional<u32> PartitionTypeFromFolderName(std::string_view name)
{
  if (CaseInsensitiveEquals(name, "DATA"))
    return WiiDisc::PARTITION_DATA;
  if (CaseInsensitiveEquals(name, "UPDATE"))
    return WiiDisc::PARTITION_UPDATE;
  if (CaseInsensitiveEquals(name, "CHANNEL"))
    return WiiDisc::PARTITION_CHANNEL;
  if (name.size() < 2 || ToUpper(name.front()) != 'P')
    return std::nullopt;

  name.remove_prefix(1);
  if (name.front() == '-' && name.size() == 1 + sizeof(u32))
    return Common::ReadBigEndian<u32>(&name[1]);
  return std::ranges::all_of(name, IsDigit) ? ParseInteger<u32>(name) : std::nullopt;
}

bool DirectoryBlobReader::BecomeWiiDiscFromFolders(VirtualPartition game,
                                                   const std::string& disc_root)
{
  const std::string root = game.root;
  const std::string region_path = root + "disc/region.bin";
  SetNonPartitionHeader(game, ReadHostFileStart(root + "disc/header.bin", WiiDisc::HEADER_SIZE));
  SetRegionData(ReadHostFileStart(region_path, WiiDisc::REGION_DATA_SIZE), region_path);

  std::vector<TypedPartition> partitions;
  partitions.push_back({std::move(game), WiiDisc::PARTITION_DATA});

  // Only a game folder that is named as a partition has the others beside it.
  const std::string name = root.substr(disc_root.size(), root.size() - disc_root.size() - 1);
  if (PartitionTypeFromFolderName(name) == WiiDisc::PARTITION_DATA)
  {
    const File::DirectoryTreeEntry scan = File::ScanDirectoryTree(disc_root, false);
    for (const File::DirectoryTreeEntry& entry : scan.children)
    {
      const std::optional<u32> type = PartitionTypeFromFolderName(entry.virtual_name);
      if (!entry.is_directory || !type || *type == WiiDisc::PARTITION_DATA)
        continue;
      auto partition =
          VirtualPartition::FromFolder(entry.physical_name + "/", VirtualPartition::DiscType::Wii);
      if (!partition)
        return false;
      partitions.push_back({std::move(*partition), *type});
    }
  }

  LayOutPartitions(std::move(partitions));
  return true;
}

bool DirectoryBlobReader::BecomeWiiDiscFromVolume(VirtualPartition game)
{
  const Volume& volume = *m_wrapped_volume;
  SetNonPartitionHeader(game, ReadRaw(volume, 0, WiiDisc::HEADER_SIZE));
  SetRegionData(ReadRaw(volume, WiiDisc::REGION_DATA, WiiDisc::REGION_DATA_SIZE), "volume");

  std::vector<TypedPartition> partitions;
  partitions.push_back({std::move(game), WiiDisc::PARTITION_DATA});
  for (const Partition& source : volume.GetPartitions())
  {
    const std::optional<u32> type = volume.GetPartitionType(source);
    if (source == volume.GetGamePartition() || !type)
      continue;
    auto partition =
        VirtualPartition::FromVolume(volume, source, VirtualPartition::DiscType::Wii, {}, *this);
    if (!partition)
      return false;
    partitions.push_back({std::move(*partition), *type});
  }

  LayOutPartitions(std::move(partitions));
  return true;
}

// The game partition's header supplies whatever the given bytes leave out.
void DirectoryBlobReader::SetNonPartitionHeader(const VirtualPartition& game,
                                                const std::vector<u8>& given)
{
  std::vector<u8> header = game.contents.ReadBytes(0, WiiDisc::HEADER_SIZE, *this);
  std::ranges::copy(given, header.begin());

  u8& no_hashes = header[DiscHeader::WII_NO_HASHES];
  u8& no_encryption = header[DiscHeader::WII_NO_ENCRYPTION];
  if (given.size() < DiscHeader::WII_NO_HASHES)
    no_hashes = 0;
  if (given.size() < DiscHeader::WII_NO_ENCRYPTION)
    no_encryption = 0;
  m_disc.encrypted = Common::ReadBigEndian<u32>(&no_hashes) == 0;

  // Unencrypted data is served without hash blocks, and the header has to say so.
  if (no_hashes == 0 && no_encryption != 0)
    no_hashes = 1;

  m_disc.contents.Add(0, std::move(header));
}

void DirectoryBlobReader::SetRegionData(const std::vector<u8>& data, std::string_view source_name)
{
  if (data.size() < sizeof(u32))
    LOG_ERROR(DIO, "Couldn't read region from {}", source_name);
  else if (data.size() < WiiDisc::REGION_DATA_SIZE)
    LOG_ERROR(DIO, "Couldn't read age ratings from {}", source_name);

  std::vector<u8> block(WiiDisc::REGION_DATA_SIZE);
  WriteWords(block.data(), {NO_REGION});
  std::fill(block.begin() + AGE_RATINGS_OFFSET, block.end(), NO_AGE_RATING);
  std::ranges::copy(data, block.begin());
  m_disc.contents.Add(WiiDisc::REGION_DATA, std::move(block));
}

void DirectoryBlobReader::LayOutPartitions(std::vector<TypedPartition> partitions)
{
  std::ranges::stable_sort(partitions, {}, [](const TypedPartition& entry) {
    return std::pair(PlaceInOrder(entry.type), std::string_view(entry.partition.root));
  });

  const size_t standard_count = std::ranges::count_if(partitions, [](const TypedPartition& entry) {
    return entry.type <= WiiDisc::PARTITION_CHANNEL;
  });
  const size_t first_count = std::min(standard_count, FIRST_GROUP_CAPACITY);
  const size_t second_count = partitions.size() - first_count;

  std::vector<u8> table(SECOND_GROUP_ADDRESS + second_count * RECORD_SIZE);
  WriteWords(table.data(),
             {u32(first_count), Shifted(WiiDisc::PARTITION_GROUPS + FIRST_GROUP_ADDRESS)});
  if (second_count != 0)
  {
    WriteWords(&table[RECORD_SIZE],
               {u32(second_count), Shifted(WiiDisc::PARTITION_GROUPS + SECOND_GROUP_ADDRESS)});
  }

  u64 position = WiiDisc::FIRST_PARTITION;
  for (size_t i = 0; i < partitions.size(); ++i)
  {
    auto& [partition, type] = partitions[i];
    if (type == WiiDisc::PARTITION_DATA)
      position = std::max(position, GAME_PARTITION_OFFSET);
    const u64 record = i < first_count ? FIRST_GROUP_ADDRESS + i * RECORD_SIZE
                                       : SECOND_GROUP_ADDRESS + (i - first_count) * RECORD_SIZE;
    WriteWords(&table[record], {Shifted(position), type});
    position = Common::AlignUp(PlacePartition(std::move(partition), position), PARTITION_ALIGNMENT);
  }

  m_disc.size = position;
  m_disc.contents.Add(WiiDisc::PARTITION_GROUPS, std::move(table));
}

// Returns where the partition ends.
u64 DirectoryBlobReader::PlacePartition(VirtualPartition partition, u64 offset)
{
  WritePartitionHeader(partition, offset);
  partition.data_size = Common::AlignUp(partition.data_size, VolumeWii::BLOCK_DATA_SIZE);

  const u64 data_offset = offset + DATA_ADDRESS;
  const u64 size = EncryptedSize(partition.data_size);
  m_disc.partitions_by_data_offset.emplace(data_offset, std::move(partition));
  m_disc.contents.Add({data_offset, size, PartitionSource{0, data_offset}});
  return data_offset + size;
}

void DirectoryBlobReader::WritePartitionHeader(VirtualPartition& partition, u64 offset)
{
  // Adds an item from the partition's folder, or else from its volume, and returns its size.
  const auto add = [&](u64 address, u64 max_size, const char* file_name, auto read_from_volume) {
    if (!partition.wrapped_partition)
      return u32(
          m_disc.contents.AddHostFile(offset + address, partition.root + file_name, max_size));
    std::vector<u8> bytes = read_from_volume(*m_wrapped_volume, *partition.wrapped_partition);
    const u32 size = u32(std::min<u64>(bytes.size(), max_size));
    bytes.resize(size);
    m_disc.contents.Add(offset + address, std::move(bytes));
    return size;
  };

  const u32 ticket_size =
      add(0, TicketReader::TICKET_SIZE, "ticket.bin", [](const Volume& volume, Partition source) {
        return volume.GetTicket(source).GetBytes();
      });
  const u32 tmd_size =
      add(TMD_ADDRESS, TMDReader::MAX_SIZE, "tmd.bin",
          [](const Volume& volume, Partition source) { return volume.GetTMD(source).GetBytes(); });

  const u64 chain_address = Common::AlignUp(TMD_ADDRESS + tmd_size, 0x20);
  if (chain_address > H3_ADDRESS)
    LOG_ERROR(DIO, "A TMD of {} bytes leaves no room for the certificate chain", tmd_size);
  const u32 chain_size = add(chain_address, H3_ADDRESS - std::min(chain_address, H3_ADDRESS),
                             "cert.bin", std::mem_fn(&Volume::GetCertificateChain));
  add(H3_ADDRESS, VolumeWii::H3_TABLE_SIZE, "h3.bin", ReadH3Table);

  std::vector<u8> fields(PartitionHeader::SIZE - PartitionHeader::TMD_SIZE);
  WriteWords(fields.data(), {tmd_size, Shifted(TMD_ADDRESS), chain_size, Shifted(chain_address),
                             Shifted(H3_ADDRESS), Shifted(DATA_ADDRESS),
                             Shifted(EncryptedSize(partition.data_size))});
  m_disc.contents.Add(offset + PartitionHeader::TMD_SIZE, std::move(fields));

  const TicketReader ticket(m_disc.contents.ReadBytes(offset, ticket_size, *this));
  partition.title_key = ticket.DecryptTitleKey().value_or(IOS::HLE::AESKey{});
}
}  // namespace DiscIO
