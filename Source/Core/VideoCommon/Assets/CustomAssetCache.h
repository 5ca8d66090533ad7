// Owns the custom assets that resources have asked for, has them loaded on the loader's threads,
// tells the resources that listen to an asset when it loaded, failed or is about to be unloaded,
// and keeps the loaded data within a budget taken from the machine's memory, unloading the least
// recently used first. Everything but AddReloadRequest runs on the video thread.

#pragma once

#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Common/CommonTypes.h"
#include "VideoCommon/Assets/CustomAsset.h"
#include "VideoCommon/Assets/CustomAssetLoader.h"

namespace VideoCommon
{
class Resource;

class CustomAssetCache
{
public:
  CustomAssetCache() = default;
  CustomAssetCache(const CustomAssetCache&) = delete;
  CustomAssetCache& operator=(const CustomAssetCache&) = delete;
  ~CustomAssetCache();

  void Initialize();
  // The budget for the given physical memory: what is left after the larger of 2 GiB (at most all
  // of it) and half of it.
  static u64 BudgetFor(u64 total_memory);
  // The budget itself, for a machine other than this one.
  void SetMemoryBudget(u64 budget) { m_memory_budget = budget; }

  // The asset of this kind and id, made on the first request. It lives until the next reset.
  template <typename T>
  T* CreateAsset(const CustomAssetLibrary::AssetID& asset_id,
                 std::shared_ptr<CustomAssetLibrary> library, Resource* listener)
  {
    Entry& entry = FindOrCreate(asset_id, T::KIND, [&](AssetHandle handle) {
      return std::make_unique<T>(std::move(library), asset_id, handle);
    });
    entry.listeners.push_back(listener);
    return static_cast<T*>(entry.asset.get());
  }

  // Just used: the last to be unloaded.
  void MarkAssetActive(CustomAsset* asset);
  // Wanted now: the next to be loaded.
  void MarkAssetPending(CustomAsset* asset);
  // From any thread. Reaches every kind of asset of the id.
  void AddReloadRequest(const CustomAssetLibrary::AssetID& asset_id);

  // Once a frame: files reload requests, collects finished loads, unloads over the budget and
  // schedules what waits.
  void Update();
  void Reset();
  void Shutdown();

  u64 GetMemoryUsed() const { return m_memory_used; }

private:
  // A list that knows, by handle, where each of its assets stands.
  class PriorityList
  {
  public:
    void MoveToFront(CustomAsset* asset);
    void PushBackIfAbsent(CustomAsset* asset);
    void Remove(CustomAsset* asset);
    CustomAsset* PopBack();
    bool Contains(const CustomAsset* asset) const;
    bool Empty() const { return m_list.empty(); }
    const std::list<CustomAsset*>& Items() const { return m_list; }
    void Clear();

  private:
    std::list<CustomAsset*>::iterator& Slot(const CustomAsset* asset);

    std::list<CustomAsset*> m_list;
    std::vector<std::list<CustomAsset*>::iterator> m_positions;
  };

  struct Entry
  {
    std::unique_ptr<CustomAsset> asset;
    std::vector<Resource*> listeners;
    // Steady-clock nanoseconds of the latest reload request that no load has answered; 0 for none.
    s64 load_request_time = 0;
  };

  template <typename Make>
  Entry& FindOrCreate(const CustomAssetLibrary::AssetID& asset_id, AssetKind kind, Make make)
  {
    const auto [found, inserted] = m_id_map.try_emplace({asset_id, kind}, m_handle_map.size());
    Entry& entry = m_handle_map[found->second];
    if (inserted)
      entry.asset = make(found->second);
    return entry;
  }

  void FileReloadRequests();
  void CollectLoads();
  void Evict();

  PriorityList m_recently_used;
  PriorityList m_load_queue;
  std::map<AssetHandle, Entry> m_handle_map;
  std::map<std::pair<CustomAssetLibrary::AssetID, AssetKind>, AssetHandle> m_id_map;
  u64 m_memory_used = 0;
  u64 m_memory_budget = 0;

  std::mutex m_reload_lock;
  std::set<CustomAssetLibrary::AssetID> m_reload_requests;

  CustomAssetLoader m_loader;
};
}  // namespace VideoCommon
