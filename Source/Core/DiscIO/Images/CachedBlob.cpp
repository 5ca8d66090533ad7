/*
 * Copies a disc image into memory on a background thread, from start to end, while reads go on. A
 * read is served from memory once the fill has passed its range and is otherwise handed to the
 * wrapped reader, so a slow, failed or partial fill costs speed but not data. Copies of a reader
 * share one cache and one fill. With scrubbing on, clusters that DiscScrubber calls free are
 * skipped and stay uncached.
 */
#include "DiscIO/Images/CachedBlob.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "Common/Align.h"
#include "Common/Logging/Log.h"
#include "Common/OnDemandMemoryRegion.h"
#include "DiscIO/DiscScrubber.h"
#include "DiscIO/Volume.h"

namespace DiscIO
{
namespace
{
using Clock = std::chrono::steady_clock;

// Shared with the scrubber, so that each step of the loops below matches one flag of its map.
constexpr u64 CLUSTER_SIZE = DiscScrubber::CLUSTER_SIZE;
// A damaged image may state any size, and the walk over its clusters would never end.
constexpr u64 MAX_DISC_SIZE = u64{1} << 40;
constexpr std::chrono::seconds PROGRESS_INTERVAL{1};
constexpr double MEBIBYTE = 1 << 20;
}  // namespace

// Readers hold this through a shared pointer, so the fill goes on until it finishes or the last of
// them is gone. The thread owns a reader of its own and doesn't touch theirs.
class CachedBlobReader::Cache
{
public:
  // Without a reader the cache stays empty.
  Cache(std::unique_ptr<BlobReader> reader, Scrub scrub)
  {
    if (!reader)
      return;
    m_thread = std::jthread([this, reader = std::move(reader), scrub](std::stop_token stop) {
      Fill(*reader, scrub, stop);
    });
  }

  bool Read(u64 offset, u64 length, u8* out) const;

private:
  void Fill(BlobReader& reader, Scrub scrub, const std::stop_token& stop);
  u64 FindUsedClusters(const BlobReader& reader);
  bool CopyCluster(BlobReader& reader, u64 offset, u64 length);

  // The fill thread publishes everything below, the scrubber's result included, through this.
  std::atomic<u64> m_cached_until = 0;
  OnDemandMemoryRegion m_region;
  u8* m_data = nullptr;
  // Until SetupScrub succeeds it calls no cluster free, so without scrubbing everything is copied.
  DiscScrubber m_scrubber;

  // Last, so that it is stopped and joined before the rest goes away.
  std::jthread m_thread;
};

// Returns the bytes that are to be copied.
u64 CachedBlobReader::Cache::FindUsedClusters(const BlobReader& reader)
{
  const std::unique_ptr<Volume> volume = CreateVolume(reader.CopyReader());
  if (!volume || !m_scrubber.SetupScrub(*volume))
    LOG_WARNING(DIO, "CachedBlobReader: Failed to scrub. The entire file will be cached.");

  const u64 size = reader.GetDataSize();
  u64 used = 0;
  for (u64 offset = 0; offset < size; offset += CLUSTER_SIZE)
  {
    // The last cluster may be cut short by the end of the image.
    if (!m_scrubber.CanBlockBeScrubbed(offset))
      used += std::min(CLUSTER_SIZE, size - offset);
  }
  return used;
}

bool CachedBlobReader::Cache::CopyCluster(BlobReader& reader, u64 offset, u64 length)
{
  // The pages must be made writable before the reader writes into them.
  if (m_region.MakeRangeWritable(offset, length) && reader.Read(offset, length, m_data + offset))
    return true;
  LOG_ERROR(DIO, "CachedBlobReader: Read({}, {}) failed.", offset, length);
  return false;
}

void CachedBlobReader::Cache::Fill(BlobReader& reader, Scrub scrub, const std::stop_token& stop)
{
  const Clock::time_point start = Clock::now();
  const u64 size = reader.GetDataSize();
  m_data = size <= MAX_DISC_SIZE ? m_region.Create(size) : nullptr;
  if (!m_data)
  {
    LOG_ERROR(DIO, "CachedBlobReader: Failed to create memory region.");
    return;
  }

  // The scrubber is set up here, before anything is published, because Read consults it without a
  // lock.
  const u64 to_copy = scrub == Scrub::Yes ? FindUsedClusters(reader) : size;
  u64 copied = 0;
  Clock::time_point next_report = start + PROGRESS_INTERVAL;
  for (u64 offset = 0; offset < size; offset += CLUSTER_SIZE)
  {
    if (stop.stop_requested())
    {
      LOG_INFO(DIO, "CachedBlobReader: Stopped");
      return;
    }

    const u64 length = std::min(CLUSTER_SIZE, size - offset);
    if (!m_scrubber.CanBlockBeScrubbed(offset))
    {
      // After a failure the thread ends, but what was published before stays in use.
      if (!CopyCluster(reader, offset, length))
        return;
      copied += length;
    }
    // This also moves past skipped clusters, so it marks how far the fill has come, not that every
    // byte below it is present. The release pairs with the acquire in Read, which makes the copied
    // bytes visible there.
    m_cached_until.store(offset + length, std::memory_order_release);

    if (const Clock::time_point now = Clock::now(); now >= next_report)
    {
      // The maximum avoids a division by zero when every cluster is free.
      LOG_INFO(DIO, "CachedBlobReader: Progress: {}%", copied * 100 / std::max<u64>(to_copy, 1));
      next_report = now + PROGRESS_INTERVAL;
    }
  }

  LOG_NOTICE(DIO, "CachedBlobReader: Completed. Cached {:.2f} of {:.2f} MiB in {:.2f} seconds.",
             copied / MEBIBYTE, size / MEBIBYTE,
             std::chrono::duration<double>(Clock::now() - start).count());
}

bool CachedBlobReader::Cache::Read(u64 offset, u64 length, u8* out) const
{
  if (!RangeFits(offset, length, m_cached_until.load(std::memory_order_acquire)))
    return false;

  // Starting from the cluster's edge catches each one touched: offset 0x7FF0 with length 0x20
  // checks clusters 0 and 0x8000. A single free one sends the whole read to the wrapped reader.
  for (u64 at = Common::AlignDown(offset, CLUSTER_SIZE); at < offset + length; at += CLUSTER_SIZE)
  {
    if (m_scrubber.CanBlockBeScrubbed(at))
    {
      LOG_WARNING(DIO,
                  "CachedBlobReader: Read({}, {}) hits a scrubbed cluster which is not cached.",
                  offset, length);
      return false;
    }
  }
  std::copy_n(m_data + offset, length, out);
  return true;
}

std::unique_ptr<BlobReader> CachedBlobReader::Wrap(std::unique_ptr<BlobReader> reader, Scrub scrub)
{
  // A reader that already caches is returned as it is, so that the data isn't held in memory
  // twice.
  if (reader->IsCachedReader())
    return reader;
  return std::make_unique<CachedBlobReader>(std::move(reader), scrub);
}

// The cache gets its own copy of the reader, and that copy has to be made before m_reader takes
// the original. If copying gives null, the cache stays empty and reads go to m_reader.
CachedBlobReader::CachedBlobReader(std::unique_ptr<BlobReader> reader, Scrub scrub)
    : m_cache(std::make_shared<Cache>(reader->CopyReader(), scrub)), m_reader(std::move(reader))
{
  LOG_INFO(DIO, "CachedBlobReader: Created");
}

CachedBlobReader::CachedBlobReader(std::unique_ptr<BlobReader> reader,
                                   std::shared_ptr<const Cache> cache)
    : m_cache(std::move(cache)), m_reader(std::move(reader))
{
  LOG_INFO(DIO, "CachedBlobReader: Copied");
}

std::unique_ptr<BlobReader> CachedBlobReader::CopyReader() const
{
  std::unique_ptr<BlobReader> copy = m_reader->CopyReader();
  // The new reader shares the cache, including a fill still under way, and needs a copy of its own
  // only for what the cache can't serve.
  return copy ? std::make_unique<CachedBlobReader>(std::move(copy), m_cache) : nullptr;
}

bool CachedBlobReader::Read(u64 offset, u64 length, u8* out)
{
  return length == 0 || m_cache->Read(offset, length, out) || m_reader->Read(offset, length, out);
}
}  // namespace DiscIO
