/*
 * Unpacks the pack stream into the caller's buffer item by item, over as many calls as the input
 * needs to arrive. Decompress alternates between StartItem, which reads an item's header and any
 * seed by way of m_pending, and ProduceItem, which generates junk or passes literal bytes on. Both
 * reach the inner decompressor through RunInner, which counts what it yields against the declared
 * packed size. Progress is kept in members, so a call that ran out of input can be repeated with
 * more.
 */
#include "DiscIO/WIA/RVZPackDecompressor.h"

#include <algorithm>

#include "Common/Register.h"

namespace DiscIO
{
namespace
{
// A seed describes the junk from the start of a block of this size.
constexpr u64 JUNK_BLOCK_SIZE = 0x8000;
constexpr size_t SEED_SIZE = LaggedFibonacciGenerator::SEED_SIZE;

struct ItemHeader : Register32
{
  constexpr u32 Length() const { return Bits<0, 31>(); }
  constexpr bool IsJunk() const { return Bit<31>(); }
};
}  // namespace

RVZPackDecompressor::RVZPackDecompressor(std::unique_ptr<Decompressor> inner,
                                         std::span<const u8> decoded, u64 data_offset,
                                         u32 packed_size)
    : m_inner(std::move(inner)), m_packed_size(packed_size), m_packed_bytes_decoded(decoded.size()),
      m_pending(decoded.begin(), decoded.end()), m_data_offset(data_offset)
{
}

bool RVZPackDecompressor::Done() const
{
  return m_item_bytes_left == 0 && m_packed_bytes_decoded == m_packed_size && Pending().empty() &&
         m_inner->Done();
}

std::optional<size_t> RVZPackDecompressor::RunInner(Input in, std::span<u8> room)
{
  DecompressionBuffer out{room};
  if (!m_inner->Decompress(in.buffer, out, in.consumed))
    return std::nullopt;
  m_packed_bytes_decoded += out.bytes_written;
  // Without this, damaged data could carry the count past the packed size, and Done would never
  // hold.
  if (m_packed_bytes_decoded > m_packed_size)
    return std::nullopt;
  return out.bytes_written;
}

RVZPackDecompressor::Progress RVZPackDecompressor::EnsurePending(Input in, size_t count)
{
  if (Pending().size() >= count)
    return Progress::Made;

  m_pending.erase(m_pending.begin(), m_pending.begin() + m_pending_taken);
  m_pending_taken = 0;
  const size_t present = m_pending.size();
  // Only the missing bytes are decoded here, so that literal data behind them can go straight to
  // the output.
  m_pending.resize(count);
  const std::optional<size_t> added = RunInner(in, std::span(m_pending).subspan(present));
  m_pending.resize(present + added.value_or(0));

  if (!added)
    return Progress::Failed;
  return m_pending.size() == count ? Progress::Made : Progress::NeedsInput;
}

RVZPackDecompressor::Progress RVZPackDecompressor::StartItem(Input in)
{
  if (const Progress progress = EnsurePending(in, sizeof(ItemHeader)); progress != Progress::Made)
    return progress;
  const ItemHeader header{Common::ReadBigEndian<u32>(Pending().data())};

  if (header.IsJunk())
  {
    // Nothing is taken until the seed is complete too, so a repeated call finds the header still
    // at the front.
    const Progress progress = EnsurePending(in, sizeof(header) + SEED_SIZE);
    if (progress != Progress::Made)
      return progress;
    m_generator.SetSeed(Pending().subspan<sizeof(header), SEED_SIZE>());
    // At data offset 0x9000, for example, the first 0x1000 bytes that the seed yields belong to
    // earlier data.
    m_generator.Forward(m_data_offset % JUNK_BLOCK_SIZE);
    m_pending_taken += SEED_SIZE;
  }

  m_pending_taken += sizeof(header);
  m_item_is_junk = header.IsJunk();
  m_item_bytes_left = header.Length();
  return Progress::Made;
}

RVZPackDecompressor::Progress RVZPackDecompressor::ProduceItem(Input in, DecompressionBuffer& out)
{
  size_t count = std::min(m_item_bytes_left, out.Room().size());
  if (m_item_is_junk)
  {
    m_generator.GetBytes(out.Room().first(count));
  }
  else if (!Pending().empty())
  {
    // Bytes decoded ahead come before anything the inner stream yields next, so they have to be
    // used up first.
    count = std::min(count, Pending().size());
    std::ranges::copy(Pending().first(count), out.Room().begin());
    m_pending_taken += count;
  }
  else
  {
    const std::optional<size_t> decoded = RunInner(in, out.Room().first(count));
    if (!decoded)
      return Progress::Failed;
    count = *decoded;
  }

  out.bytes_written += count;
  m_data_offset += count;
  m_item_bytes_left -= count;
  // Decompress calls this only with item bytes left and room in the output, so zero means that the
  // inner stream gave nothing.
  return count != 0 ? Progress::Made : Progress::NeedsInput;
}

bool RVZPackDecompressor::Decompress(const DecompressionBuffer& in, DecompressionBuffer& out,
                                     size_t& consumed)
{
  const Input input{in, consumed};
  while (!out.IsFull() && !Done())
  {
    const Progress progress = m_item_bytes_left == 0 ? StartItem(input) : ProduceItem(input, out);
    if (progress != Progress::Made)
      return progress == Progress::NeedsInput;
  }

  // The inner stream may end in a checksum or an end mark that it has not consumed yet.
  return m_inner->Done() || RunInner(input, out.Room().first(0)).has_value();
}
}  // namespace DiscIO
