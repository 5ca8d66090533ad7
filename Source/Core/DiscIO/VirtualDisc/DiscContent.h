// The pieces that a virtual disc is put together from. Whatever no piece covers reads as zeros.

#pragma once

#include <map>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "Common/CommonTypes.h"
#include "DiscIO/Partition.h"

namespace DiscIO
{
struct HostFileSource
{
  std::string path;
  u64 offset = 0;
};

struct MemorySource
{
  std::shared_ptr<const std::vector<u8>> bytes;
};

// The data area of one of the virtual disc's own Wii partitions.
struct PartitionSource
{
  u64 offset;
  u64 partition_data_offset;
};

// The volume that the virtual disc was rebuilt from.
struct VolumeSource
{
  u64 offset;
  Partition partition;
};

struct FixedByteSource
{
  u8 value;
};

using DiscContentSource =
    std::variant<HostFileSource, MemorySource, PartitionSource, VolumeSource, FixedByteSource>;

struct DiscContent
{
  u64 offset;
  u64 size;
  DiscContentSource source;
};

DiscContent MemoryContent(u64 offset, std::vector<u8> bytes);

// Serves the two kinds of source that only the disc as a whole can.
class DiscContentOwner
{
public:
  virtual bool ReadSource(const PartitionSource& source, u64 position, u64 length, u8* out) = 0;
  virtual bool ReadSource(const VolumeSource& source, u64 position, u64 length, u8* out) = 0;

protected:
  ~DiscContentOwner() = default;
};

// Those who add pieces keep them from overlapping. Copies share the memory buffers.
class DiscContentSet
{
public:
  // An empty piece is dropped, and so is one that ends where an earlier one does.
  void Add(DiscContent content);
  void Add(u64 offset, std::vector<u8> bytes) { Add(MemoryContent(offset, std::move(bytes))); }
  // Returns how many of the file's bytes were taken.
  u64 AddHostFile(u64 offset, const std::string& path, u64 max_size);

  bool Read(u64 offset, u64 length, u8* out, DiscContentOwner& owner) const;
  // What cannot be read is left zero.
  std::vector<u8> ReadBytes(u64 offset, u64 length, DiscContentOwner& owner) const;

private:
  std::map<u64, DiscContent> m_pieces_by_end;
};
}  // namespace DiscIO
