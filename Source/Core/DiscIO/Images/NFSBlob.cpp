/*
 * Rebuilds a disc from its encrypted blocks and fills the gaps between them with zeros. Create
 * checks the file name, fetches the key, reads the block ranges from the header and opens as many
 * numbered files as those ranges need. Read then goes block by block: LoadBlock finds where a
 * block is stored, reads it through the FileSequence and decrypts it. The last decrypted block is
 * kept, so small consecutive reads decrypt it once, but reads on one reader must not overlap.
 */
#include "DiscIO/Images/NFSBlob.h"

#include <algorithm>

#include "Common/Logging/Log.h"
#include "Common/Text/StringUtil.h"
#include "DiscIO/DiscLayout.h"

namespace DiscIO
{
namespace
{
// Comes to 262,144,000 bytes. In the first file this includes the 512-byte header.
constexpr u64 BYTES_PER_FILE = 8000 * NFSFileReader::BLOCK_SIZE;

struct Header
{
  u32 magic;
  std::array<u8, 12> unused_1;
  Common::BigEndian<u32> range_count;
  std::array<NFSFileReader::BlockRange, 61> ranges;
  u32 unused_2;
};
static_assert(sizeof(Header) == 512);

struct FolderAndName
{
  // With its final separator.
  std::string folder;
  std::string name;
};

FolderAndName SplitOffName(const std::string& path)
{
  std::string folder, stem, extension;
  SplitPath(path, &folder, &stem, &extension);
  return {folder, stem + extension};
}

std::optional<NFSFileReader::Key> ReadKey(const std::string& path, const std::string& folder)
{
  // For "/game/content/hif_000000.nfs" the folder is "/game/content/". Without its final separator
  // it splits again into "/game/" and "content", which leads to "/game/code/htk.bin".
  const auto [title_folder, name] = SplitOffName(folder.substr(0, folder.size() - 1));
  if (name != "content")
  {
    LOG_ERROR(DIO, "hif_000000.nfs is not in a directory named 'content': {}", path);
    return std::nullopt;
  }

  const std::string key_path = title_folder + "code/htk.bin";
  DirectIOFile file(key_path, DirectIOFile::AccessMode::Read);
  NFSFileReader::Key key;
  if (!file.IsOpen() || !file.Read(key.data(), key.size()))
  {
    LOG_ERROR(DIO, "Failed to read from {}", key_path);
    return std::nullopt;
  }
  return key;
}

// Returns the files' total size.
std::optional<u64> OpenFiles(FileSequence& files, DirectIOFile first_file,
                             const std::string& folder, u64 expected_size)
{
  u64 total = first_file.GetSize();
  // Each file is entered with its nominal size, so that later files start at the right offset. The
  // last one may be shorter, which is why the real sizes are added up separately.
  files.Append(std::move(first_file), BYTES_PER_FILE);
  while (files.GetSize() < expected_size)
  {
    const std::string path = fmt::format("{}hif_{:06}.nfs", folder, files.GetFileCount());
    DirectIOFile file(path, DirectIOFile::AccessMode::Read);
    if (!file.IsOpen())
    {
      LOG_ERROR(DIO, "Failed to open {}", path);
      return std::nullopt;
    }
    total += file.GetSize();
    files.Append(std::move(file), BYTES_PER_FILE);
  }

  // The sequence's own size cannot show missing data, as it is made of nominal sizes.
  if (total < expected_size)
  {
    LOG_ERROR(DIO,
              "Expected sum of NFS file sizes for {} to be at least {} bytes, but it was {} bytes",
              folder, expected_size, total);
    return std::nullopt;
  }
  return total;
}
}  // namespace

std::unique_ptr<BlobReader> NFSFileReader::Create(DirectIOFile first_file, const std::string& path)
{
  const auto [folder, name] = SplitOffName(path);
  // Checked before the key is looked for, so images with other names are turned down without
  // logging an error.
  if (name != "hif_000000.nfs")
    return nullptr;

  const std::optional<Key> key = ReadKey(path, folder);
  Header header;
  if (!key || !first_file.OffsetRead(0, &header, sizeof(header)) || header.magic != MAGIC)
    return nullptr;

  // A count above 61 is cut to the entries the header has room for.
  const size_t range_count = std::min<size_t>(header.range_count, header.ranges.size());
  std::vector<BlockRange> ranges(header.ranges.begin(), header.ranges.begin() + range_count);
  u64 expected_size = sizeof(Header);
  for (const BlockRange& range : ranges)
    expected_size += range.count * BLOCK_SIZE;

  FileSequence files;
  const std::optional<u64> size = OpenFiles(files, std::move(first_file), folder, expected_size);
  if (!size)
    return nullptr;
  return std::make_unique<NFSFileReader>(std::move(ranges), std::move(files), *key, *size);
}

NFSFileReader::NFSFileReader(std::vector<BlockRange> ranges, FileSequence files, const Key& key,
                             u64 raw_size)
    : m_ranges(std::move(ranges)), m_files(std::move(files)), m_key(key),
      m_decryptor(AES::CreateDecryptContext(key.data())), m_raw_size(raw_size)
{
  // The disc ends where the furthest range ends, which need not be the last one listed. Widening
  // to 64 bits keeps the sum from wrapping.
  for (const BlockRange& range : m_ranges)
    m_data_size = std::max(m_data_size, (u64{range.first} + range.count) * BLOCK_SIZE);
}

std::unique_ptr<BlobReader> NFSFileReader::CopyReader() const
{
  // The copy gets its own file handles, decryption context and block buffer.
  return std::make_unique<NFSFileReader>(m_ranges, m_files, m_key, m_raw_size);
}

std::optional<u64> NFSFileReader::FindStoredBlock(u64 block) const
{
  u64 stored_before = 0;
  for (const BlockRange& range : m_ranges)
  {
    // With ranges of 2 blocks from 0 and 5 blocks from 10, disc block 12 is stored block 2 + 2 =
    // 4, and disc block 5 is not stored.
    if (block >= range.first && block - range.first < range.count)
      return stored_before + (block - range.first);
    stored_before += range.count;
  }
  return std::nullopt;
}

bool NFSFileReader::LoadBlock(u64 block)
{
  if (const std::optional<u64> stored = FindStoredBlock(block))
  {
    // The header shifts every block by 512 bytes, so a block can straddle two files: stored block
    // 7999 has its last 512 bytes in the second file.
    if (!m_files.Read(sizeof(Header) + *stored * BLOCK_SIZE, BLOCK_SIZE, m_encrypted.data()))
      return false;
    // The IV is the block's number on the disc, not its stored position, in the last 8 of 16
    // bytes.
    std::array<u8, AES::BLOCK_SIZE> iv{};
    Common::WriteBigEndian<u64>(&iv[iv.size() - sizeof(u64)], block);
    m_decryptor->Crypt(iv.data(), m_encrypted.data(), m_decrypted.data(), BLOCK_SIZE);
  }
  else
  {
    m_decrypted.fill(0);
  }

  // The partitions inside are stored without their own encryption, but the header does not say so.
  if (block == 0)
    m_decrypted[DiscHeader::WII_NO_ENCRYPTION] = 1;

  // Set only once the buffer is complete. A failed file read returns earlier and leaves the
  // previous block valid.
  m_held_block = block;
  return true;
}

bool NFSFileReader::Read(u64 offset, u64 length, u8* out)
{
  for (ReadCursor cursor{offset, length, out}; cursor.remaining != 0;)
  {
    const u64 block = cursor.offset / BLOCK_SIZE;
    // Nothing is held at first, so the first read always loads. Offsets past the last range are
    // not refused; they read as zeros.
    if (block != m_held_block && !LoadBlock(block))
      return false;
    const u64 in_block = cursor.offset % BLOCK_SIZE;
    const u64 count = std::min(cursor.remaining, BLOCK_SIZE - in_block);
    std::copy_n(&m_decrypted[in_block], count, cursor.out);
    cursor.Advance(count);
  }
  return true;
}
}  // namespace DiscIO
