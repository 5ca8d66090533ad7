/*
 * Keeps two lists, one of assets by recent use and one of assets waiting to load. Each frame
 * Update queues reload requests, takes in what the loader finished, evicts if over the budget,
 * then hands the loader a copy of the queue and the memory still free. An asset stays queued until
 * a load that answers it has been collected, so the same asset may be offered to the loader on
 * several frames.
 */
#include "VideoCommon/Assets/CustomAssetCache.h"

#include <algorithm>

#include "Common/Logging/Log.h"
#include "Common/MemoryUtil.h"
#include "Common/Text/FormatSize.h"
#include "VideoCommon/Resources/Resource.h"

namespace VideoCommon
{
std::list<CustomAsset*>::iterator& CustomAssetCache::PriorityList::Slot(const CustomAsset* asset)
{
  const AssetHandle handle = asset->GetHandle();
  // The list's end() marks an absent asset. It stays valid through insertions, erasures and clear,
  // so slots can be filled with it ahead of time.
  if (handle >= m_positions.size())
    m_positions.resize(handle + 1, m_list.end());
  return m_positions[handle];
}

void CustomAssetCache::PriorityList::MoveToFront(CustomAsset* asset)
{
  auto& slot = Slot(asset);
  if (slot != m_list.end())
    m_list.erase(slot);
  m_list.push_front(asset);
  slot = m_list.begin();
}

void CustomAssetCache::PriorityList::PushBackIfAbsent(CustomAsset* asset)
{
  auto& slot = Slot(asset);
  if (slot == m_list.end())
    slot = m_list.insert(m_list.end(), asset);
}

void CustomAssetCache::PriorityList::Remove(CustomAsset* asset)
{
  auto& slot = Slot(asset);
  if (slot == m_list.end())
    return;
  m_list.erase(slot);
  slot = m_list.end();
}

// The list must not be empty; Evict checks that before each call.
CustomAsset* CustomAssetCache::PriorityList::PopBack()
{
  CustomAsset* const asset = m_list.back();
  Remove(asset);
  return asset;
}

bool CustomAssetCache::PriorityList::Contains(const CustomAsset* asset) const
{
  const AssetHandle handle = asset->GetHandle();
  return handle < m_positions.size() && m_positions[handle] != m_list.end();
}

void CustomAssetCache::PriorityList::Clear()
{
  m_list.clear();
  m_positions.clear();
}

CustomAssetCache::~CustomAssetCache()
{
  Shutdown();
}

// 16 GiB leaves 8, since half is the larger reserve; 3 GiB leaves 1, since 2 GiB is; 2 GiB or less
// leaves 0.
u64 CustomAssetCache::BudgetFor(u64 total_memory)
{
  constexpr u64 TWO_GIB = 2ull << 30;
  const u64 reserved = std::max(std::min(total_memory, TWO_GIB), total_memory / 2);
  return total_memory - reserved;
}

void CustomAssetCache::Initialize()
{
  m_memory_budget = BudgetFor(GetTotalPhysicalMemory());
  if (m_memory_budget == 0)
    LOG_ERROR(Video, "Not enough system memory for custom resources.");
  m_loader.Initialize();
}

void CustomAssetCache::MarkAssetActive(CustomAsset* asset)
{
  m_recently_used.MoveToFront(asset);
}

void CustomAssetCache::MarkAssetPending(CustomAsset* asset)
{
  m_load_queue.MoveToFront(asset);
}

void CustomAssetCache::AddReloadRequest(const CustomAssetLibrary::AssetID& asset_id)
{
  const std::lock_guard lock(m_reload_lock);
  m_reload_requests.insert(asset_id);
}

void CustomAssetCache::Update()
{
  FileReloadRequests();
  CollectLoads();
  if (m_memory_used > m_memory_budget)
    Evict();
  // Eviction can run out of assets with usage still over the budget; the second test then keeps
  // the subtraction from wrapping round to a huge allowance.
  if (!m_load_queue.Empty() && m_memory_used <= m_memory_budget)
    m_loader.ScheduleAssetsToLoad(m_load_queue.Items(), m_memory_budget - m_memory_used);
}

void CustomAssetCache::FileReloadRequests()
{
  std::set<CustomAssetLibrary::AssetID> requests;
  {
    // The video thread never waits for the watcher: a busy lock delays the requests a frame.
    std::unique_lock lock(m_reload_lock, std::try_to_lock);
    if (!lock.owns_lock())
      return;
    std::swap(requests, m_reload_requests);
  }
  const s64 now = CustomAsset::Now();
  for (const CustomAssetLibrary::AssetID& asset_id : requests)
  {
    // AssetKind{} is the lowest kind, so the walk starts at the id's first entry and passes
    // through its kinds, which the map keeps side by side.
    for (auto it = m_id_map.lower_bound({asset_id, AssetKind{}});
         it != m_id_map.end() && it->first.first == asset_id; ++it)
    {
      Entry& entry = m_handle_map[it->second];
      entry.load_request_time = now;
      m_load_queue.PushBackIfAbsent(entry.asset.get());
    }
  }
}

void CustomAssetCache::CollectLoads()
{
  auto [results, loaded_bytes] = m_loader.TakeLoadResults();
  // Signed, since a reload can shrink: with 100 bytes used, a load that replaces 30 bytes with 10
  // adds -20 and leaves 80.
  m_memory_used = u64(s64(m_memory_used) + loaded_bytes);
  for (const CustomAssetLoader::LoadResult& result : results)
  {
    const auto found = m_handle_map.find(result.handle);
    if (found == m_handle_map.end())
      continue;
    Entry& entry = found->second;
    // A load that began before the latest request read the files as they were: it stays queued.
    if (entry.asset->GetLastAttemptTime() < entry.load_request_time)
      continue;
    // A failed load leaves the queue too, so it is not repeated until the asset is marked pending
    // or a reload is requested.
    m_load_queue.Remove(entry.asset.get());
    entry.load_request_time = 0;
    if (result.loaded)
    {
      m_recently_used.PushBackIfAbsent(entry.asset.get());
      for (Resource* listener : entry.listeners)
        listener->NotifyAssetChanged();
    }
    else
    {
      for (Resource* listener : entry.listeners)
        listener->NotifyAssetFailed();
    }
  }
}

void CustomAssetCache::Evict()
{
  // Eviction starts above the budget but goes on down to 80% of it: a budget of 1000 is cleared to
  // 800 or less.
  const u64 threshold = m_memory_budget * 8 / 10;
  if (m_memory_used > threshold)
    LOG_INFO(Video, "Memory usage over threshold: {}", FormatSize(m_memory_used, 2));
  while (m_memory_used > threshold && !m_recently_used.Empty())
  {
    CustomAsset* const asset = m_recently_used.PopBack();
    Entry& entry = m_handle_map[asset->GetHandle()];
    for (Resource* listener : entry.listeners)
      listener->NotifyUnloadRequested();
    const u64 freed = asset->Unload();
    m_memory_used -= std::min(freed, m_memory_used);
    entry.load_request_time = 0;
    LOG_INFO(Video, "Unloading asset: {} ({})", asset->GetAssetId(), FormatSize(freed, 2));
  }
}

void CustomAssetCache::Reset()
{
  // Comes first because the loader's threads work through raw pointers to assets that the handle
  // map is about to free.
  m_loader.Reset();
  m_recently_used.Clear();
  m_load_queue.Clear();
  m_handle_map.clear();
  m_id_map.clear();
  {
    const std::lock_guard lock(m_reload_lock);
    m_reload_requests.clear();
  }
  m_memory_used = 0;
}

void CustomAssetCache::Shutdown()
{
  Reset();
  m_loader.Shutdown();
}
}  // namespace VideoCommon
