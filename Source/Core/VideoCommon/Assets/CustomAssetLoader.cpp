#include "VideoCommon/Assets/CustomAssetLoader.h"

#include <algorithm>

#include <fmt/format.h>

#include "Common/Logging/Log.h"
#include "Common/Text/FormatSize.h"
#include "Common/Threading/Thread.h"

namespace VideoCommon
{
namespace
{
constexpr u32 THREAD_COUNT = 2;
}

void CustomAssetLoader::Initialize()
{
  if (m_threads.size() == THREAD_COUNT)
    return;
  StopThreads();
  StartThreads(THREAD_COUNT);
}

void CustomAssetLoader::ScheduleAssetsToLoad(std::list<CustomAsset*> assets, u64 allowance)
{
  if (assets.empty())
    return;
  const std::lock_guard lock(m_pending_lock);
  // The cache lists what it has not collected yet. An asset being loaded, or whose result waits,
  // is answered by that load: taken again here, it would load a second time once the cache had
  // collected the result, and its resources would be told of a change that never was.
  std::set<AssetHandle> listed;
  std::erase_if(assets, [&](const CustomAsset* asset) {
    const AssetHandle handle = asset->GetHandle();
    return m_in_progress.contains(handle) || HasResultFor(handle) || !listed.insert(handle).second;
  });
  m_allowance = allowance;
  m_pending = std::move(assets);
  m_wake.notify_all();
}

std::pair<std::vector<CustomAssetLoader::LoadResult>, s64> CustomAssetLoader::TakeLoadResults()
{
  const std::lock_guard lock(m_results_lock);
  std::vector<LoadResult> results = std::move(m_results);
  m_results.clear();
  return {std::move(results), m_loaded_bytes.exchange(0)};
}

void CustomAssetLoader::Reset(bool restart)
{
  const u32 running = u32(m_threads.size());
  StopThreads();
  {
    const std::lock_guard lock(m_pending_lock);
    m_pending.clear();
    m_allowance = 0;
  }
  {
    const std::lock_guard lock(m_results_lock);
    m_results.clear();
  }
  m_loaded_bytes = 0;
  if (restart)
    StartThreads(running);
}

void CustomAssetLoader::StartThreads(u32 count)
{
  for (u32 i = 0; i < count; ++i)
    m_threads.emplace_back([this, i] { WorkerThread(i); });
}

void CustomAssetLoader::StopThreads()
{
  if (m_threads.empty())
    return;
  {
    const std::lock_guard lock(m_pending_lock);
    m_exit = true;
    m_wake.notify_all();
  }
  for (std::thread& thread : m_threads)
    thread.join();
  m_threads.clear();
  m_exit = false;
}

bool CustomAssetLoader::HasResultFor(AssetHandle handle)
{
  const std::lock_guard lock(m_results_lock);
  return std::ranges::any_of(
      m_results, [handle](const LoadResult& result) { return result.handle == handle; });
}

void CustomAssetLoader::WorkerThread(u32 index)
{
  SetCurrentThreadName(fmt::format("Asset Loader {}", index));
  std::unique_lock lock(m_pending_lock);
  while (true)
  {
    m_wake.wait(lock, [this] { return !m_pending.empty() || m_exit; });
    if (m_exit)
      return;
    // The load before may have gone past the allowance; the cache schedules again next frame.
    if (m_loaded_bytes.load() > s64(m_allowance))
    {
      m_pending.clear();
      continue;
    }

    CustomAsset* const asset = m_pending.front();
    m_pending.pop_front();
    m_in_progress.insert(asset->GetHandle());

    lock.unlock();
    m_loaded_bytes -= s64(asset->Unload());
    const u64 loaded = asset->Load();
    m_loaded_bytes += s64(loaded);
    lock.lock();

    LOG_INFO(Video, "CustomAssetLoader thread {} loaded: {} ({})", index, asset->GetAssetId(),
             FormatSize(loaded, 2));
    {
      const std::lock_guard results_lock(m_results_lock);
      m_results.push_back({asset->GetHandle(), loaded != 0});
    }
    m_in_progress.erase(asset->GetHandle());
  }
}
}  // namespace VideoCommon
