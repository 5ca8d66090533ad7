// A disc's bytes, whatever container they are stored in. A reader is used by one thread at a time;
// another thread takes its own through CopyReader.

#pragma once

#include <memory>
#include <optional>
#include <string>

#include "Common/CommonTypes.h"
#include "Common/Swap.h"

namespace DiscIO
{
enum class BlobType
{
  PLAIN = 0,
  DIRECTORY = 2,
  GCZ = 3,
  CISO = 4,
  WBFS = 5,
  TGC = 6,
  WIA = 7,
  RVZ = 8,
  NFS = 10,
  SPLIT_PLAIN = 11,
};

enum class DataSizeType
{
  ACCURATE,
  LOWER_BOUND,
  UPPER_BOUND,
};

// Offsets and lengths come from the image, so their sum may wrap.
constexpr bool RangeFits(u64 offset, u64 length, u64 size)
{
  return offset <= size && length <= size - offset;
}

// What is left of a read that is served piece by piece.
struct ReadCursor
{
  void Advance(u64 count)
  {
    offset += count;
    remaining -= count;
    out += count;
  }

  u64 offset;
  u64 remaining;
  u8* out;
};

class BlobReader
{
public:
  virtual ~BlobReader() = default;

  virtual BlobType GetBlobType() const = 0;
  virtual std::unique_ptr<BlobReader> CopyReader() const = 0;

  // The size of the container, and that of the disc in it.
  virtual u64 GetRawSize() const = 0;
  virtual u64 GetDataSize() const = 0;
  virtual DataSizeType GetDataSizeType() const { return DataSizeType::ACCURATE; }

  // The defaults describe a format without blocks or compression.
  virtual u64 GetBlockSize() const { return 0; }
  virtual bool HasFastRandomAccessInBlock() const { return true; }
  virtual std::string GetCompressionMethod() const { return {}; }
  virtual std::optional<int> GetCompressionLevel() const { return std::nullopt; }

  virtual bool Read(u64 offset, u64 length, u8* out) = 0;

  // Containers that store Wii partitions decrypted can serve them without encrypting them first.
  virtual bool SupportsReadWiiDecrypted(u64 /*offset*/, u64 /*length*/,
                                        u64 /*partition_data_offset*/) const
  {
    return false;
  }
  virtual bool ReadWiiDecrypted(u64 /*offset*/, u64 /*length*/, u8* /*out*/,
                                u64 /*partition_data_offset*/)
  {
    return false;
  }

  virtual bool IsCachedReader() const { return false; }

  template <typename T>
  std::optional<T> ReadSwapped(u64 offset)
  {
    u8 bytes[sizeof(T)];
    if (!Read(offset, sizeof(bytes), bytes))
      return std::nullopt;
    return Common::ReadBigEndian<T>(bytes);
  }
};

// Chooses the format by the file's first four bytes. A file of no known format is taken for a plain
// image; whether that holds a disc is for the volume factories to say.
std::unique_ptr<BlobReader> CreateBlobReader(const std::string& path);
}  // namespace DiscIO
