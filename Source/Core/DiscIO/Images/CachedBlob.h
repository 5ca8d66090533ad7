// Wraps another reader and copies its disc into memory on a background thread. What has not been
// copied yet is read from the wrapped reader, so the cache never makes a read wait.

#pragma once

#include "DiscIO/BlobReader.h"

namespace DiscIO
{
class CachedBlobReader final : public BlobReader
{
public:
  // Whether to leave out the clusters that nothing on the disc refers to.
  enum class Scrub
  {
    No,
    Yes,
  };

  // One copy of the disc, shared by a reader and all its copies.
  class Cache;

  // A reader that is cached already is returned as it is.
  static std::unique_ptr<BlobReader> Wrap(std::unique_ptr<BlobReader> reader, Scrub scrub);

  CachedBlobReader(std::unique_ptr<BlobReader> reader, Scrub scrub);
  CachedBlobReader(std::unique_ptr<BlobReader> reader, std::shared_ptr<const Cache> cache);

  BlobType GetBlobType() const override { return m_reader->GetBlobType(); }
  std::unique_ptr<BlobReader> CopyReader() const override;
  u64 GetRawSize() const override { return m_reader->GetDataSize(); }
  u64 GetDataSize() const override { return m_reader->GetDataSize(); }
  DataSizeType GetDataSizeType() const override { return m_reader->GetDataSizeType(); }
  bool Read(u64 offset, u64 length, u8* out) override;
  bool IsCachedReader() const override { return true; }

private:
  std::shared_ptr<const Cache> m_cache;
  std::unique_ptr<BlobReader> m_reader;
};
}  // namespace DiscIO
