/*
 * Keeps the pieces of a disc in a map keyed by where each one ends, and answers a read by walking
 * them in order and writing zeros wherever there is a gap. For each piece a visitor picks the way
 * to fetch its bytes: host files, memory and fixed bytes are handled here, and other sources go to
 * the owner. A piece that fails ends the read at once, leaving the output filled only up to that
 * point.
 */
#include "DiscIO/VirtualDisc/DiscContent.h"

#include <algorithm>

#include "Common/Alert.h"
#include "Common/DirectIOFile.h"
#include "Common/FileUtil.h"
#include "DiscIO/BlobReader.h"

namespace DiscIO
{
namespace
{
bool InvalidSource()
{
  ALERT_WARNING("DirectoryBlob: Invalid content source in DiscContent.");
  return false;
}

struct SourceReader
{
  // Host files are opened for each read, so a disc of thousands of them holds no handles.
  bool operator()(const HostFileSource& source) const
  {
    const DirectIOFile file(source.path, DirectIOFile::AccessMode::Read);
    return file.OffsetRead(source.offset + position, out, length);
  }

  bool operator()(const MemorySource& source) const
  {
    if (!source.bytes || !RangeFits(position, length, source.bytes->size()))
      return InvalidSource();
    std::copy_n(source.bytes->data() + position, length, out);
    return true;
  }

  bool operator()(const FixedByteSource& source) const
  {
    std::fill_n(out, length, source.value);
    return true;
  }

  // Taken by the source types without an overload above, which are PartitionSource and
  // VolumeSource.
  bool operator()(const auto& source) const
  {
    return owner.ReadSource(source, position, length, out);
  }

  DiscContentOwner& owner;
  u64 position;
  u64 length;
  u8* out;
};

void FillZeros(ReadCursor& cursor, u64 count)
{
  std::fill_n(cursor.out, count, 0);
  cursor.Advance(count);
}
}  // namespace

DiscContent MemoryContent(u64 offset, std::vector<u8> bytes)
{
  const u64 size = bytes.size();
  return {offset, size, MemorySource{std::make_shared<const std::vector<u8>>(std::move(bytes))}};
}

void DiscContentSet::Add(DiscContent content)
{
  const u64 end = content.offset + content.size;
  if (content.size != 0)
    m_pieces_by_end.emplace(end, std::move(content));
}

u64 DiscContentSet::AddHostFile(u64 offset, const std::string& path, u64 max_size)
{
  const u64 size = std::min(File::GetSize(path), max_size);
  Add({offset, size, HostFileSource{path}});
  return size;
}

bool DiscContentSet::Read(u64 offset, u64 length, u8* out, DiscContentOwner& owner) const
{
  ReadCursor cursor{offset, length, out};
  // Keys are end offsets, so upper_bound skips each piece that ends at or before the offset. A
  // piece at 0x100 of size 0x20 has key 0x120: a read at 0x11F finds it, one at 0x120 does not.
  for (auto next = m_pieces_by_end.upper_bound(offset); next != m_pieces_by_end.end(); ++next)
  {
    const auto& [end, piece] = *next;
    // A read of 0x50 bytes at 0x100 whose next piece starts at 0x120 gets 0x20 zeros here, then up
    // to 0x30 bytes from the piece.
    if (cursor.offset < piece.offset)
      FillZeros(cursor, std::min(cursor.remaining, piece.offset - cursor.offset));
    if (cursor.remaining == 0)
      break;

    const u64 count = std::min(cursor.remaining, end - cursor.offset);
    if (!std::visit(SourceReader{owner, cursor.offset - piece.offset, count, cursor.out},
                    piece.source))
      return false;
    cursor.Advance(count);
  }
  FillZeros(cursor, cursor.remaining);
  return true;
}

std::vector<u8> DiscContentSet::ReadBytes(u64 offset, u64 length, DiscContentOwner& owner) const
{
  std::vector<u8> bytes(length);
  Read(offset, length, bytes.data(), owner);
  return bytes;
}
}  // namespace DiscIO
