/*
 * Rebuilds data that was stored as segments, with the zeros between them left out and a SHA-1
 * digest at the end. Input and output may both run out at any point, so the partly read segment
 * header and the count of produced bytes carry over between calls. All input except the digest
 * passes through the running hash, which is compared once the output is complete.
 */
#include "DiscIO/WIA/PurgeDecompressor.h"

#include <algorithm>

namespace DiscIO
{
size_t PurgeDecompressor::Take(const DecompressionBuffer& in, size_t& consumed,
                               std::span<u8> destination)
{
  const size_t count = std::min(in.bytes_written - consumed, destination.size());
  const std::span<const u8> bytes = in.data.subspan(consumed, count);
  std::ranges::copy(bytes, destination.begin());
  m_hash->Update(bytes);
  consumed += count;
  return count;
}

void PurgeDecompressor::FillZerosUpTo(u64 position, DecompressionBuffer& out)
{
  // Segments may follow each other directly, and the unsigned subtraction below would wrap if the
  // position had already been passed.
  if (m_produced >= position)
    return;
  const size_t count = std::min(position - m_produced, out.Room().size());
  std::ranges::fill(out.Room().first(count), 0);
  out.bytes_written += count;
  m_produced += count;
}

bool PurgeDecompressor::Finish(const DecompressionBuffer& in, DecompressionBuffer& out,
                               size_t& consumed)
{
  // The digest may be read in two pieces. Holding the last zeros back until it is complete keeps
  // the output from being whole before it has been checked.
  if (!in.IsFull())
    return true;

  FillZerosUpTo(m_decompressed_size, out);
  if (m_produced != m_decompressed_size)
    return true;
  const std::span<const u8> stored_digest = in.data.subspan(consumed);
  consumed = in.data.size();
  m_done = true;
  return std::ranges::equal(m_hash->Finish(), stored_digest);
}

bool PurgeDecompressor::Decompress(const DecompressionBuffer& in, DecompressionBuffer& out,
                                   size_t& consumed)
{
  if (!m_hash)
  {
    // The digest also covers the hash exceptions in front of the stream.
    m_hash = SHA1::CreateContext();
    m_hash->Update(in.data.first(consumed));
  }

  const std::span header(reinterpret_cast<u8*>(&m_segment), sizeof(m_segment));
  // A full output does not stop the loop while a header is incomplete, so the digest can still be
  // reached after the last output byte.
  while (!m_done && consumed < in.bytes_written &&
         (m_segment_bytes_read < header.size() || !out.IsFull()))
  {
    // Only between segments can the last 20 bytes be the digest. In an input of 100 bytes it
    // starts at 80.
    if (m_segment_bytes_read == 0 && consumed + SHA1::DIGEST_SIZE == in.data.size())
      return Finish(in, out, consumed);

    m_segment_bytes_read += Take(in, consumed, header.subspan(m_segment_bytes_read));
    if (m_segment_bytes_read < header.size())
      break;

    FillZerosUpTo(m_segment.offset, out);
    // If the output filled up during the zeros, `m_produced` is still short of the segment, and
    // its data waits for the next call.
    if (m_produced >= m_segment.offset && m_produced < m_segment.End())
    {
      const size_t wanted = std::min(m_segment.End() - m_produced, out.Room().size());
      const size_t count = Take(in, consumed, out.Room().first(wanted));
      out.bytes_written += count;
      m_produced += count;
    }
    if (m_produced >= m_segment.End())
      m_segment_bytes_read = 0;
  }
  return true;
}
}  // namespace DiscIO
