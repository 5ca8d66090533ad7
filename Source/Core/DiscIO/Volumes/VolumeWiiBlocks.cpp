// The blocks of a Wii partition: reading, hashing, encrypting and checking them.

#include "DiscIO/Volumes/VolumeWii.h"

#include <algorithm>
#include <cstring>
#include <future>
#include <thread>

namespace DiscIO
{
namespace
{
using HashBlock = VolumeWii::HashBlock;
using BlockData = VolumeWii::BlockData;

// A block's 0x7C00 bytes of data divide into exactly 31 of these chunks, one for each entry of
// `h0`.
constexpr u64 H0_CHUNK_SIZE = 0x400;
constexpr u64 SUBGROUPS_PER_GROUP = VolumeWii::BLOCKS_PER_GROUP / VolumeWii::BLOCKS_PER_SUBGROUP;

// A block's data is chained to these bytes of its encrypted hashes.
constexpr u64 DATA_IV_OFFSET = 0x3D0;

template <size_t N>
SHA1::Hash DigestOfTable(const std::array<SHA1::Hash, N>& table)
{
  return SHA1::Digest(table.data(), sizeof(table));
}

decltype(HashBlock::h0) ComputeH0(const BlockData& data)
{
  decltype(HashBlock::h0) h0;
  for (size_t i = 0; i < h0.size(); ++i)
    h0[i] = SHA1::Digest(&data[i * H0_CHUNK_SIZE], H0_CHUNK_SIZE);
  return h0;
}

// Fills in H0 and H1, and returns the subgroup's entry of H2.
SHA1::Hash HashSubgroup(std::span<const BlockData> data, std::span<HashBlock> hashes)
{
  decltype(HashBlock::h1) h1;
  for (size_t i = 0; i < h1.size(); ++i)
  {
    hashes[i].h0 = ComputeH0(data[i]);
    h1[i] = DigestOfTable(hashes[i].h0);
  }
  // Every block of the subgroup carries the same H1, so a single block can later be checked
  // without reading its neighbours.
  for (HashBlock& block : hashes)
    block.h1 = h1;
  return DigestOfTable(h1);
}

// The IV is taken from the raw, still encrypted hashes, so reading data never requires decrypting
// the hashes first.
void DecryptData(const AES::Context& key, const u8* raw_block, BlockData& data)
{
  key.Crypt(raw_block + DATA_IV_OFFSET, raw_block + sizeof(HashBlock), data.data(), data.size());
}

// The hashes must be encrypted first, because the IV for the data is then read back from
// `raw_block`. Those 16 bytes are the end of the last H2 entry, so the encrypted data depends on
// H2 as well.
void EncryptBlock(const AES::Context& key, const HashBlock& hashes, const BlockData& data,
                  u8* raw_block)
{
  key.Crypt(nullptr, reinterpret_cast<const u8*>(&hashes), raw_block, sizeof(hashes));
  key.Crypt(raw_block + DATA_IV_OFFSET, data.data(), raw_block + sizeof(hashes), data.size());
}
}  // namespace

bool VolumeWii::Read(u64 offset, u64 length, u8* out, const Partition& partition) const
{
  if (partition == NO_PARTITION)
    return m_reader->Read(offset, length, out);

  const PartitionDetails* details = FindPartition(partition);
  if (!details)
    return false;

  const u64 data_offset = *details->raw_data_offset;
  // Without hashes the data lies in one unbroken run, so a plain addition finds it.
  if (!m_has_hashes)
    return m_reader->Read(data_offset + offset, length, out);
  if (m_has_encryption && m_reader->SupportsReadWiiDecrypted(offset, length, data_offset))
    return m_reader->ReadWiiDecrypted(offset, length, out, data_offset);
  return ReadHashedData({offset, length, out}, *details);
}

bool VolumeWii::ReadHashedData(ReadCursor cursor, const PartitionDetails& partition) const
{
  const AES::Context* key = m_has_encryption ? partition.key->get() : nullptr;
  if (m_has_encryption && !key)
    return false;

  while (cursor.remaining != 0)
  {
    // Whole blocks are counted in data bytes but stepped over in raw bytes. Offset 0x7D00 is in
    // block 1, which starts 0x8000 into the raw data, and `in_block` becomes 0x100.
    const u64 raw_offset =
        *partition.raw_data_offset + cursor.offset / BLOCK_DATA_SIZE * BLOCK_SIZE;
    // An empty `m_held_block_offset` equals no number, so the first read, or one after a failed
    // direct load, always loads. Small reads in a row are served from the held block.
    if (raw_offset != m_held_block_offset && !LoadBlockData(raw_offset, key))
      return false;
    const u64 in_block = cursor.offset % BLOCK_DATA_SIZE;
    const u64 count = std::min(cursor.remaining, BLOCK_DATA_SIZE - in_block);
    std::copy_n(&m_held_block[in_block], count, cursor.out);
    cursor.Advance(count);
  }
  return true;
}

bool VolumeWii::LoadBlockData(u64 raw_offset, const AES::Context* key) const
{
  if (key)
  {
    std::array<u8, BLOCK_SIZE> raw_block;
    if (!m_reader->Read(raw_offset, raw_block.size(), raw_block.data()))
      return false;
    DecryptData(*key, raw_block.data(), m_held_block);
  }
  else
  {
    // This read goes straight into `m_held_block`, so the offset must be dropped first: a failed
    // read may leave the block partly overwritten. The encrypted branch reads into a local buffer,
    // and a failure there leaves the held block valid.
    m_held_block_offset.reset();
    if (!m_reader->Read(raw_offset + BLOCK_HASH_SIZE, m_held_block.size(), m_held_block.data()))
      return false;
  }
  m_held_block_offset = raw_offset;
  return true;
}

u64 VolumeWii::HashedOffsetToRawOffset(u64 offset, const Partition& partition, u64 data_offset)
{
  if (partition == NO_PARTITION)
    return offset;
  // For offset 0x7C00, the first byte of block 1, this adds one hash block and gives 0x8000 from
  // the start of the data, whereas the byte itself lies at 0x8400.
  return partition.offset + data_offset + offset + offset / BLOCK_DATA_SIZE * BLOCK_HASH_SIZE;
}

u64 VolumeWii::PartitionOffsetToRawOffset(u64 offset, const Partition& partition) const
{
  // An offset in a partition that is not found comes back unchanged.
  const PartitionDetails* details = FindPartition(partition);
  if (!details)
    return offset;
  if (!m_has_hashes)
    return *details->raw_data_offset + offset;
  // The lazy offset is absolute, but the callee adds `partition.offset` itself, so it is
  // subtracted here to avoid counting it twice.
  return HashedOffsetToRawOffset(offset, partition, *details->raw_data_offset - partition.offset);
}

// `read_block` runs on the calling thread. Once the eight blocks of a subgroup are in, another
// thread hashes them while the next eight are read. H2 needs the result of every subgroup, so it
// is filled in last.
bool VolumeWii::HashGroup(GroupData data, GroupHashes hashes,
                          const std::function<bool(size_t block)>& read_block)
{
  // Leaving early waits for the subgroups that have been started.
  std::array<std::future<SHA1::Hash>, SUBGROUPS_PER_GROUP> subgroups;
  for (size_t subgroup = 0; subgroup < subgroups.size(); ++subgroup)
  {
    const size_t first = subgroup * BLOCKS_PER_SUBGROUP;
    for (size_t block = first; read_block && block < first + BLOCKS_PER_SUBGROUP; ++block)
    {
      if (!read_block(block))
        return false;
    }
    subgroups[subgroup] =
        std::async(std::launch::async, HashSubgroup, data.subspan(first, BLOCKS_PER_SUBGROUP),
                   hashes.subspan(first, BLOCKS_PER_SUBGROUP));
  }

  decltype(HashBlock::h2) h2;
  std::ranges::transform(subgroups, h2.begin(), [](auto& subgroup) { return subgroup.get(); });
  for (HashBlock& block : hashes)
    block.h2 = h2;
  return true;
}

bool VolumeWii::EncryptGroup(u64 offset, const DecryptedPartition& partition, BlobReader& reader,
                             std::span<u8, GROUP_SIZE> out,
                             const std::function<void(GroupHashes)>& adjust_hashes)
{
  struct Group
  {
    std::array<BlockData, BLOCKS_PER_GROUP> data;
    std::array<HashBlock, BLOCKS_PER_GROUP> hashes;
  };
  // `make_unique` zeroes the whole group. Blocks that are not read rely on this, and so does the
  // padding between the hash tables, which HashGroup does not write but which is encrypted with
  // the rest.
  const auto group = std::make_unique<Group>();

  // A block that is not wholly inside the partition's data stays zero.
  const auto read_block = [&](size_t block) {
    const u64 position = offset + block * BLOCK_DATA_SIZE;
    return !RangeFits(position, BLOCK_DATA_SIZE, partition.decrypted_size) ||
           reader.ReadWiiDecrypted(position, BLOCK_DATA_SIZE, group->data[block].data(),
                                   partition.data_offset);
  };
  if (!HashGroup(group->data, group->hashes, read_block))
    return false;
  // This has to come between hashing and encryption: a change to the hashes must reach the output,
  // and one to the end of H2 also changes the IV of that block's data.
  if (adjust_hashes)
    adjust_hashes(group->hashes);

  const std::unique_ptr<AES::Context> key = AES::CreateEncryptContext(partition.key.data());
  // `hardware_concurrency` may return 0 when the count is unknown, hence the lower bound of 1.
  const u64 task_count = std::clamp<u64>(std::thread::hardware_concurrency(), 1, BLOCKS_PER_GROUP);
  const auto encrypt_share = [&](u64 task) {
    // The shares meet without gaps or overlap, even if the division leaves a remainder. With 6
    // tasks they end at blocks 10, 21, 32, 42, 53 and 64.
    const u64 end = BLOCKS_PER_GROUP * (task + 1) / task_count;
    for (u64 block = BLOCKS_PER_GROUP * task / task_count; block < end; ++block)
      EncryptBlock(*key, group->hashes[block], group->data[block], &out[block * BLOCK_SIZE]);
  };

  std::vector<std::future<void>> tasks;
  for (u64 task = 0; task < task_count; ++task)
    tasks.push_back(std::async(std::launch::async, encrypt_share, task));
  for (std::future<void>& task : tasks)
    task.get();
  return true;
}

bool VolumeWii::CheckH3TableIntegrity(const Partition& partition) const
{
  const PartitionDetails* details = FindPartition(partition);
  if (!details || details->h3_table->size() != H3_TABLE_SIZE)
    return false;
  // The TMD vouches for the H3 table through the digest of its content entry, and there must be
  // exactly one such entry.
  const std::vector<IOS::HLE::Content> contents = details->tmd->GetContents();
  return contents.size() == 1 && contents.front().sha1 == SHA1::Digest(*details->h3_table);
}

bool VolumeWii::CheckBlockIntegrity(u64 block_index, const Partition& partition) const
{
  const PartitionDetails* details = FindPartition(partition);
  std::vector<u8> raw_block(BLOCK_SIZE);
  return details &&
         m_reader->Read(*details->raw_data_offset + block_index * BLOCK_SIZE, BLOCK_SIZE,
                        raw_block.data()) &&
         CheckBlockIntegrity(block_index, raw_block.data(), partition);
}

bool VolumeWii::CheckBlockIntegrity(u64 block_index, const u8* raw_block,
                                    const Partition& partition) const
{
  const PartitionDetails* details = FindPartition(partition);
  // A block whose group lies beyond the H3 table, or any block when that table is empty, fails the
  // check instead of being read out of range.
  const u64 h3_entry = block_index / BLOCKS_PER_GROUP * SHA1::DIGEST_SIZE;
  if (!details || !RangeFits(h3_entry, SHA1::DIGEST_SIZE, details->h3_table->size()))
    return false;

  HashBlock hashes;
  BlockData data;
  if (m_has_encryption)
  {
    const AES::Context* key = details->key->get();
    if (!key)
      return false;
    key->Crypt(nullptr, raw_block, reinterpret_cast<u8*>(&hashes), sizeof(hashes));
    DecryptData(*key, raw_block, data);
  }
  else
  {
    std::memcpy(&hashes, raw_block, sizeof(hashes));
    std::memcpy(data.data(), raw_block + sizeof(hashes), data.size());
  }

  // Block 77 belongs to group 1, so its H3 entry starts at byte 20. Within the group it is in
  // subgroup 1 (77 / 8 = 9, and 9 % 8 = 1), and it is entry 5 of H1.
  const u64 subgroup = block_index / BLOCKS_PER_SUBGROUP % SUBGROUPS_PER_GROUP;
  // Each table is hashed and compared with its entry one level up, from the data to H3. The block
  // holds its own copies of H0, H1 and H2, so no other block is needed.
  return hashes.h0 == ComputeH0(data) &&
         hashes.h1[block_index % BLOCKS_PER_SUBGROUP] == DigestOfTable(hashes.h0) &&
         hashes.h2[subgroup] == DigestOfTable(hashes.h1) &&
         std::ranges::equal(std::span(*details->h3_table).subspan(h3_entry, SHA1::DIGEST_SIZE),
                            DigestOfTable(hashes.h2));
}
}  // namespace DiscIO
