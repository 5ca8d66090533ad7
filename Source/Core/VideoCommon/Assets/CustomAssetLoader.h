// Two threads that load the assets the cache hands them, front first, until the loads have taken
// the memory allowance. The cache collects the results at its next update.

#pragma once

#include <atomic>
#include <condition_variable>
#include <list>
#include <mutex>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "Common/CommonTypes.h"
#include "VideoCommon/Assets/CustomAsset.h"

namespace VideoCommon
{
class CustomAssetLoader
{
public:
  struct LoadResult
  {
    AssetHandle handle;
    bool loaded;
  };

  CustomAssetLoader() = default;
  CustomAssetLoader(const CustomAssetLoader&) = delete;
  CustomAssetLoader& operator=(const CustomAssetLoader&) = delete;
  ~CustomAssetLoader() { Shutdown(); }

  void Initialize();
  // Replaces what is waiting, less what a thread is loading or has loaded since the results were
  // last taken, and less repeats; an empty list changes nothing.
  void ScheduleAssetsToLoad(std::list<CustomAsset*> assets, u64 allowance);
  // The results in the order the loads finished, and the bytes those loads took less the bytes that
  // their assets' previous data had taken.
  std::pair<std::vector<LoadResult>, s64> TakeLoadResults();
  // Drops what waits and what finished, and starts as many threads again as ran.
  void Reset(bool restart = true);
  void Shutdown() { Reset(false); }

private:
  void StartThreads(u32 count);
  void StopThreads();
  void WorkerThread(u32 index);
  // Only with the pending lock held.
  bool HasResultFor(AssetHandle handle);

  std::atomic<bool> m_exit = false;
  std::vector<std::thread> m_threads;

  std::mutex m_pending_lock;
  std::list<CustomAsset*> m_pending;
  std::condition_variable m_wake;
  u64 m_allowance = 0;
  std::set<AssetHandle> m_in_progress;

  // Taken with the pending lock held, never the other way round.
  std::mutex m_results_lock;
  std::vector<LoadResult> m_results;
  std::atomic<s64> m_loaded_bytes = 0;
};
}  // namespace VideoCommon
