/*
 * Reads a disc image block by block, where each block is either deflated or kept as it is. Create
 * hands out a reader only if ReadTables accepts the header and loads both tables, which the block
 * methods then index. SectorReader::Read asks GetBlock for whole blocks; GetBlock works out the
 * stored size from neighbouring pointers, fetches the bytes and inflates them if needed. Deflated
 * bytes pass through one buffer per reader, m_stored_bytes, so block reads on the same reader must
 * not overlap.
 */
#include "DiscIO/Images/CompressedBlob.h"

#include <algorithm>

#include <zlib.h>

#include "Common/Logging/Log.h"

namespace DiscIO
{
namespace
{
// Bounds the buffers and keeps the block size within the int that SetSectorSize takes.
constexpr u32 MAX_BLOCK_SIZE = 64 << 20;
// Deflating can make a block a little longer than it was.
constexpr u32 GROWTH_ALLOWANCE = 64;
constexpr u64 POINTER_UNCOMPRESSED = u64{1} << 63;
}  // namespace

std::unique_ptr<BlobReader> CompressedBlobReader::Create(DirectIOFile file, const std::string& path)
{
  auto reader = std::make_unique<CompressedBlobReader>(std::move(file), path);
  return reader->ReadTables() ? std::move(reader) : nullptr;
}

CompressedBlobReader::CompressedBlobReader(DirectIOFile file, std::string path)
    : m_file(std::move(file)), m_file_size(m_file.GetSize()), m_path(std::move(path))
{
}

std::unique_ptr<BlobReader> CompressedBlobReader::CopyReader() const
{
  // The copy reads the tables again from its own handle, so this returns null if that fails.
  return Create(m_file.Duplicate(), m_path);
}

u64 CompressedBlobReader::DataAreaOffset() const
{
  // Each block takes 12 bytes of tables: with 1000 blocks the data starts at 32 + 12,000 = 12,032.
  return sizeof(Header) + u64{m_header.block_count} * (sizeof(u64) + sizeof(u32));
}

bool CompressedBlobReader::ReadTables()
{
  if (!m_file.Seek(0) || !m_file.Read(&m_header, sizeof(m_header)) || m_header.magic != MAGIC)
    return false;
  // The tables have to fit in the file before they are allocated, so a damaged block count cannot
  // ask for gigabytes.
  if (m_header.block_size == 0 || m_header.block_size > MAX_BLOCK_SIZE ||
      DataAreaOffset() > m_file_size)
  {
    return false;
  }

  SetSectorSize(int(m_header.block_size));
  m_stored_bytes.resize(m_header.block_size + GROWTH_ALLOWANCE);
  m_block_pointers.resize(m_header.block_count);
  m_checksums.resize(m_header.block_count);
  // Both reads carry on from where the header ended, so their order must follow the file's layout.
  return m_file.Read(m_block_pointers.data(), m_block_pointers.size() * sizeof(u64)) &&
         m_file.Read(m_checksums.data(), m_checksums.size() * sizeof(u32));
}

std::optional<u32> CompressedBlobReader::GetBlockCompressedSize(u64 block) const
{
  if (block >= m_header.block_count)
  {
    LOG_ERROR(DIO, "{} - illegal block number {}", __func__, block);
    return std::nullopt;
  }
  // The flag in the pointers' top bit drops out of the 32-bit difference.
  const bool is_last = block + 1 == m_header.block_count;
  const u64 end = is_last ? m_header.compressed_data_size : m_block_pointers[block + 1];
  // Pointers 0x8000000000001000 and 0x1800 give 0x800.
  return u32(end - m_block_pointers[block]);
}

bool CompressedBlobReader::GetBlock(u64 block, u8* out)
{
  const std::optional<u32> stored_size = GetBlockCompressedSize(block);
  if (!stored_size)
    return false;

  if (m_block_pointers[block] & POINTER_UNCOMPRESSED)
  {
    // This only logs; IsWholeStoredBlock decides whether the block is usable.
    if (*stored_size != m_header.block_size)
      LOG_ERROR(DIO, "Uncompressed block with wrong size");
    return IsWholeStoredBlock(block, *stored_size) && ReadStoredBytes(block, {out, *stored_size});
  }

  if (*stored_size > m_header.block_size)
    LOG_ERROR(DIO, "Compressed block size is larger than uncompressed block size");
  // A deflated block may exceed the block size by up to GROWTH_ALLOWANCE; anything longer would
  // overrun the buffer.
  if (*stored_size > m_stored_bytes.size())
    return false;
  const std::span stored(m_stored_bytes.data(), *stored_size);
  return ReadStoredBytes(block, stored) && Inflate(block, stored, out);
}

// Only the last block may be short, and then it has to reach the end of the disc.
bool CompressedBlobReader::IsWholeStoredBlock(u64 block, u32 stored_size) const
{
  // With 0x4000-byte blocks and a disc of 0x9000 bytes, block 2 has 0x1000 bytes left and may be
  // that short, while block 1 must be a full 0x4000.
  const u64 left_on_disc = m_header.data_size - block * m_header.block_size;
  return stored_size <= m_header.block_size &&
         stored_size >= std::min<u64>(m_header.block_size, left_on_disc);
}

bool CompressedBlobReader::ReadStoredBytes(u64 block, std::span<u8> stored)
{
  const u64 position = DataAreaOffset() + (m_block_pointers[block] & ~POINTER_UNCOMPRESSED);
  if (!m_file.OffsetRead(position, stored.data(), stored.size()))
  {
    LOG_ERROR(DIO, "The disc image \"{}\" is truncated, some of the data is missing.", m_path);
    return false;
  }

  // A damaged block is still used: most of it may be sound.
  const u32 checksum = u32(adler32(1, stored.data(), uInt(stored.size())));
  if (checksum != m_checksums[block])
  {
    LOG_ERROR(DIO,
              "The disc image \"{}\" is corrupt.\nHash of block {} is {:08x} instead of {:08x}.",
              m_path, block, checksum, m_checksums[block]);
  }
  return true;
}

bool CompressedBlobReader::Inflate(u64 block, std::span<u8> stored, u8* out) const
{
  z_stream stream{};
  stream.next_in = stored.data();
  stream.avail_in = uInt(stored.size());
  stream.next_out = out;
  stream.avail_out = m_header.block_size;

  if (inflateInit(&stream) != Z_OK || inflate(&stream, Z_FULL_FLUSH) != Z_STREAM_END)
    LOG_ERROR(DIO, "Failure reading block {} - out of data and not at end.", block);
  inflateEnd(&stream);

  // Whatever zlib reported, the block counts as read only if it was filled completely. This holds
  // for the last block too, even where the disc ends inside it.
  if (stream.avail_out != 0)
  {
    LOG_ERROR(DIO, "Wrong block size");
    return false;
  }
  return true;
}
}  // namespace DiscIO
