// WIA's own method, which only leaves out runs of zeros: segments of data, each with its offset and
// size, and then the SHA-1 of everything that is stored before it.

#pragma once

#include "DiscIO/WIA/Decompressor.h"

namespace DiscIO
{
class PurgeDecompressor final : public Decompressor
{
public:
  explicit PurgeDecompressor(u64 decompressed_size) : m_decompressed_size(decompressed_size) {}

  bool Decompress(const DecompressionBuffer& in, DecompressionBuffer& out,
                  size_t& consumed) override;

private:
  struct Segment
  {
    u64 End() const { return u64{offset} + size; }

    WIA::U32 offset;
    WIA::U32 size;
  };

  size_t Take(const DecompressionBuffer& in, size_t& consumed, std::span<u8> destination);
  void FillZerosUpTo(u64 position, DecompressionBuffer& out);
  bool Finish(const DecompressionBuffer& in, DecompressionBuffer& out, size_t& consumed);

  u64 m_decompressed_size;
  u64 m_produced = 0;
  std::unique_ptr<SHA1::Context> m_hash;
  Segment m_segment;
  size_t m_segment_bytes_read = 0;
};
}  // namespace DiscIO
