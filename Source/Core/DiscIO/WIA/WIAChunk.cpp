/*
 * Decodes one stored chunk at a time, and only as far as reads ask for. Select prepares the
 * buffers and the decompressor, and Read then calls DecodeMore until the wanted range is there.
 * Each round fetches more input, steps over the hash exception lists at the front, and
 * decompresses the data behind them. The lists stay in their buffer for GetHashExceptions, which
 * may only be called once a read has got past them.
 */
#include "DiscIO/WIA/WIAChunk.h"

#include <algorithm>

#include "Common/Align.h"
#include "Common/Assert.h"
#include "Common/Logging/Log.h"
#include "DiscIO/BlobReader.h"
#include "DiscIO/WIA/RVZPackDecompressor.h"

namespace DiscIO::WIA
{
namespace
{
// One exception for each of the 52 places that a hash can take in each of a group's 64 blocks.
constexpr u64 MAX_LIST_SIZE = sizeof(u16) + 52 * 64 * sizeof(HashException);

// Compressed data is rarely much longer than what it decodes to.
constexpr u64 READ_AHEAD = 0x100;
constexpr u64 READ_ALIGNMENT = 0x8000;

size_t ListSize(const u8* list)
{
  return sizeof(u16) + Common::ReadBigEndian<u16>(list) * sizeof(HashException);
}

// The storage only grows, so it can serve one chunk after another. Bytes past the written part may
// be left over from an earlier chunk.
DecompressionBuffer EmptyBuffer(std::vector<u8>& storage, size_t size)
{
  if (storage.size() < size)
    storage.resize(size);
  return {std::span(storage).first(size)};
}

bool TooManyExceptions()
{
  LOG_ERROR(DIO, "More hash exceptions than expected");
  return false;
}
}  // namespace

bool Chunk::Select(const Description& description, std::span<const u8> compressor_data)
{
  if (description == m_description)
    return true;

  m_description.reset();
  m_decompressor.reset();
  if (!RangeFits(description.file_offset, description.stored_size, m_file_size) ||
      std::max<u64>(description.decoded_size, description.packed_size) > MAX_DECODED_SIZE)
  {
    return false;
  }

  m_description = description;
  m_lists_left = description.exception_lists;
  m_list_bytes = 0;
  // Lists that are compressed are decoded into m_out in front of the data and need room there.
  // Others stay in m_in.
  m_list_allowance = HasCompressedLists() ? m_lists_left * MAX_LIST_SIZE : 0;
  m_in = EmptyBuffer(m_in_storage, description.stored_size);
  m_out = EmptyBuffer(m_out_storage, description.decoded_size + m_list_allowance);
  m_consumed = 0;
  m_unpacking = false;

  // For a packed chunk, the decompressor yields the pack stream, whose length differs from that of
  // the data.
  const u64 stream_size =
      description.packed_size ? description.packed_size : description.decoded_size;
  m_decompressor =
      CreateDecompressor({description.type, compressor_data}, stream_size, m_list_allowance);
  return true;
}

bool Chunk::Read(u64 offset, u64 length, u8* out)
{
  bool sound = m_decompressor && RangeFits(offset, length, m_description->decoded_size);
  while (sound && BytesAvailable() < offset + length)
    sound = DecodeMore(offset + length);

  if (sound)
  {
    std::ranges::copy(m_out.data.subspan(DataStart() + offset, length), out);
  }
  else
  {
    // Forgetting the description makes the next Select start afresh instead of taking the failed
    // chunk for a loaded one.
    m_description.reset();
    m_decompressor.reset();
  }
  return sound;
}

bool Chunk::DecodeMore(u64 wanted_end)
{
  if (!FetchInput(wanted_end))
    return false;

  if (m_lists_left != 0)
  {
    if (HasCompressedLists())
    {
      if (!Decompress() || !HandleExceptions(m_out.Written(), m_list_allowance, false))
        return false;
    }
    else
    {
      if (!HandleExceptions(m_in.Written(), m_in.data.size(), true))
        return false;
      // The decompressor has to start behind the lists, which are not part of its stream.
      m_consumed = m_list_bytes;
    }
  }
  return m_lists_left != 0 || (Decompress() && IsConsistent());
}

bool Chunk::FetchInput(u64 wanted_end)
{
  const u64 position = m_description->file_offset + m_in.bytes_written;
  u64 count = m_in.Room().size();
  // A read to the chunk's end fetches all remaining input, including any trailer. Otherwise the
  // end is estimated and rounded up: at position 0x12340 with 0x1000 bytes missing, 0x13440
  // becomes 0x18000, so 0x5CC0 bytes are read.
  if (wanted_end != m_description->decoded_size)
  {
    const u64 estimated_end = position + (wanted_end - BytesAvailable()) + READ_AHEAD;
    count = std::min(count, Common::AlignUp(estimated_end, READ_ALIGNMENT) - position);
  }

  // If all input has been fetched and data is still missing, the chunk is too short.
  if (count == 0 || !m_file.OffsetRead(position, m_in.Room().data(), count))
    return false;
  m_in.bytes_written += count;
  return true;
}

bool Chunk::Decompress()
{
  // The exception lists are not packed. What has been decoded beyond them starts the pack stream.
  if (m_description->packed_size != 0 && m_lists_left == 0 && !m_unpacking)
  {
    // The new decompressor copies the bytes decoded so far before the output is rewound, because
    // the unpacked data overwrites them.
    m_decompressor = std::make_unique<RVZPackDecompressor>(
        std::move(m_decompressor), m_out.Written().subspan(DataStart()), m_description->data_offset,
        m_description->packed_size);
    m_out.bytes_written = DataStart();
    m_unpacking = true;
  }
  return m_decompressor->Decompress(m_in, m_out, m_consumed);
}

// Steps over the lists that have arrived whole.
bool Chunk::HandleExceptions(std::span<const u8> arrived, size_t capacity, bool padded)
{
  for (; m_lists_left != 0; --m_lists_left)
  {
    if (m_list_bytes + sizeof(u16) > capacity)
      return TooManyExceptions();
    if (m_list_bytes + sizeof(u16) > arrived.size())
      break;

    size_t end = m_list_bytes + ListSize(&arrived[m_list_bytes]);
    // Lists stored uncompressed are padded to a multiple of 4 after the last one: a single list
    // with two entries takes 46 bytes, so the data starts at 48.
    if (padded && m_lists_left == 1)
      end = Common::AlignUp(end, 4);
    if (end > capacity)
      return TooManyExceptions();
    // An incomplete list is not counted, and is looked at again when more has arrived.
    if (end > arrived.size())
      break;
    m_list_bytes = end;
  }
  return true;
}

// The stream has to end where its stored bytes and its decoded size both end.
bool Chunk::IsConsistent() const
{
  const u64 expected = m_description->decoded_size;
  if (BytesAvailable() > expected)
    return false;
  // Once the stream has ended, stored bytes left unconsumed mean damage.
  if (m_decompressor->Done())
    return m_consumed == m_in.data.size();
  return BytesAvailable() < expected || !m_in.IsFull();
}

void Chunk::GetHashExceptions(std::vector<HashException>& exceptions, u64 list_index,
                              u16 additional_offset) const
{
  ASSERT(m_lists_left == 0 && list_index < m_description->exception_lists);

  // The lists are still intact after unpacking, as Decompress rewinds the output only to the start
  // of the data.
  const u8* list = (HasCompressedLists() ? m_out : m_in).data.data();
  for (u64 i = 0; i < list_index; ++i)
    list += ListSize(list);

  const auto* entries = reinterpret_cast<const HashException*>(list + sizeof(u16));
  for (const HashException& entry : std::span(entries, Common::ReadBigEndian<u16>(list)))
    exceptions.push_back({u16(entry.offset + additional_offset), entry.hash});
}
}  // namespace DiscIO::WIA
