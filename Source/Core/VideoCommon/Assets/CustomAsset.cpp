/*
 * Runs the load and unload steps of derived classes under one lock, and keeps the byte count and
 * times that the cache's memory accounting and reload decisions rest on.
 */
#include "VideoCommon/Assets/CustomAsset.h"

#include <chrono>

namespace VideoCommon
{
CustomAsset::CustomAsset(std::shared_ptr<CustomAssetLibrary> library,
                         CustomAssetLibrary::AssetID asset_id, AssetHandle handle)
    : m_owning_library(std::move(library)), m_asset_id(std::move(asset_id)), m_handle(handle)
{
}

s64 CustomAsset::Now()
{
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

u64 CustomAsset::Load()
{
  const std::lock_guard lock(m_info_lock);
  const s64 now = Now();
  // Stamped before the files are read, so a reload request made during the load is later than this
  // attempt.
  m_last_attempt_time = now;
  const CustomAssetLibrary::LoadInfo info = LoadImpl(m_asset_id);
  if (info.bytes_loaded == 0)
    return 0;
  m_bytes_loaded = info.bytes_loaded;
  m_last_loaded_time = now;
  return info.bytes_loaded;
}

u64 CustomAsset::Unload()
{
  const std::lock_guard lock(m_info_lock);
  UnloadImpl();
  const u64 freed = m_bytes_loaded;
  m_bytes_loaded = 0;
  return freed;
}
}  // namespace VideoCommon
