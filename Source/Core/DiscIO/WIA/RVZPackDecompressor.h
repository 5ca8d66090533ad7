// Junk does not compress, so RVZ stores its seed instead. A packed group decompresses to a list of
// items, each either literal bytes or a run of junk, which this turns back into the group's data.

#pragma once

#include <optional>
#include <vector>

#include "DiscIO/WIA/Decompressor.h"
#include "DiscIO/WIA/LaggedFibonacciGenerator.h"

namespace DiscIO
{
class RVZPackDecompressor final : public Decompressor
{
public:
  // `decoded` is what the inner decompressor has produced of the pack stream so far, and
  // `data_offset` the group's position in its region.
  RVZPackDecompressor(std::unique_ptr<Decompressor> inner, std::span<const u8> decoded,
                      u64 data_offset, u32 packed_size);

  bool Decompress(const DecompressionBuffer& in, DecompressionBuffer& out,
                  size_t& consumed) override;
  bool Done() const override;

private:
  enum class Progress
  {
    Made,
    NeedsInput,
    Failed,
  };

  struct Input
  {
    const DecompressionBuffer& buffer;
    size_t& consumed;
  };

  std::span<const u8> Pending() const { return std::span(m_pending).subspan(m_pending_taken); }

  // Returns how much it wrote, or nothing for damaged data.
  std::optional<size_t> RunInner(Input in, std::span<u8> room);
  Progress EnsurePending(Input in, size_t count);
  Progress StartItem(Input in);
  Progress ProduceItem(Input in, DecompressionBuffer& out);

  std::unique_ptr<Decompressor> m_inner;
  u32 m_packed_size;
  u64 m_packed_bytes_decoded;

  // Bytes of the pack stream that have been decoded ahead of their use.
  std::vector<u8> m_pending;
  size_t m_pending_taken = 0;

  u64 m_data_offset;
  size_t m_item_bytes_left = 0;
  bool m_item_is_junk = false;
  LaggedFibonacciGenerator m_generator;
};
}  // namespace DiscIO
