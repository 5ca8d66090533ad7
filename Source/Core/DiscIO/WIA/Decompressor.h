// The compression methods of WIA and RVZ behind one interface. A decompressor is called again and
// again, as more stored bytes arrive and as more output is wanted.

#pragma once

#include <memory>
#include <span>

#include "DiscIO/WIA/WIAFormat.h"

namespace DiscIO
{
// A view of a buffer that is being filled from its start.
struct DecompressionBuffer
{
  std::span<u8> Written() const { return data.first(bytes_written); }
  std::span<u8> Room() const { return data.subspan(bytes_written); }
  bool IsFull() const { return bytes_written == data.size(); }

  std::span<u8> data;
  size_t bytes_written = 0;
};

class Decompressor
{
public:
  virtual ~Decompressor() = default;

  // Takes input from `consumed` on and appends to the output, as far as either goes. False means
  // that the data is damaged.
  virtual bool Decompress(const DecompressionBuffer& in, DecompressionBuffer& out,
                          size_t& consumed) = 0;

  virtual bool Done() const { return m_done; }

protected:
  bool m_done = false;
};

struct CompressionMethod
{
  WIARVZCompressionType type;
  std::span<const u8> parameters;
};

// `data_size` is what the stream decodes to after its `max_prefix` bytes of hash exceptions at
// most. Null for an unknown method.
std::unique_ptr<Decompressor> CreateDecompressor(const CompressionMethod& method, u64 data_size,
                                                 u64 max_prefix);
}  // namespace DiscIO
