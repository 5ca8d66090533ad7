// A custom asset: one id of a library, loaded on a loader thread and unloaded when memory runs
// short. The asset cache owns every asset; resources read their data through shared pointers, so a
// reload never frees data that a resource still uses.

#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "Common/CommonTypes.h"
#include "VideoCommon/Assets/CustomAssetLibrary.h"

namespace VideoCommon
{
// Given in order of first request, from 0; reused only after the cache is reset.
using AssetHandle = u64;

// The kinds of asset that the cache keeps apart, so that one id can be asked for as several.
enum class AssetKind : u8
{
  RawTexture,
  Texture,
  Shader,
  Material,
};

class CustomAsset
{
public:
  CustomAsset(std::shared_ptr<CustomAssetLibrary> library, CustomAssetLibrary::AssetID asset_id,
              AssetHandle handle);
  CustomAsset(const CustomAsset&) = delete;
  CustomAsset& operator=(const CustomAsset&) = delete;
  virtual ~CustomAsset() = default;

  // The bytes that the new data takes, or 0 when the load failed and the old data stays.
  u64 Load();
  // The bytes that the dropped data took.
  u64 Unload();

  const CustomAssetLibrary::AssetID& GetAssetId() const { return m_asset_id; }
  AssetHandle GetHandle() const { return m_handle; }
  // Steady-clock nanoseconds of the last successful load; 0 before the first.
  s64 GetLastLoadedTime() const { return m_last_loaded_time.load(); }
  // When the last load began, whether or not it succeeded; 0 before the first.
  s64 GetLastAttemptTime() const { return m_last_attempt_time.load(); }

  static s64 Now();

protected:
  virtual CustomAssetLibrary::LoadInfo LoadImpl(const CustomAssetLibrary::AssetID& asset_id) = 0;
  virtual void UnloadImpl() = 0;

  const std::shared_ptr<CustomAssetLibrary> m_owning_library;

private:
  const CustomAssetLibrary::AssetID m_asset_id;
  const AssetHandle m_handle;
  std::mutex m_info_lock;
  u64 m_bytes_loaded = 0;
  std::atomic<s64> m_last_loaded_time = 0;
  std::atomic<s64> m_last_attempt_time = 0;
};

// An asset whose data is one record of type T, replaced whole by each successful load.
template <typename T>
class LoadableAsset : public CustomAsset
{
public:
  using CustomAsset::CustomAsset;

  // Null while nothing is loaded.
  std::shared_ptr<T> GetData() const
  {
    const std::lock_guard lock(m_data_lock);
    return m_loaded ? m_data : nullptr;
  }

protected:
  // Fills a fresh record through the library's operation; a failure discards it.
  template <typename Operation>
  CustomAssetLibrary::LoadInfo LoadWith(const CustomAssetLibrary::AssetID& asset_id,
                                        Operation operation)
  {
    auto data = std::make_shared<T>();
    const CustomAssetLibrary::LoadInfo info =
        ((*m_owning_library).*operation)(asset_id, data.get());
    if (info.bytes_loaded == 0)
      return {};
    const std::lock_guard lock(m_data_lock);
    m_loaded = true;
    m_data = std::move(data);
    return info;
  }

  void UnloadImpl() override
  {
    const std::lock_guard lock(m_data_lock);
    m_loaded = false;
    m_data.reset();
  }

private:
  mutable std::mutex m_data_lock;
  bool m_loaded = false;
  std::shared_ptr<T> m_data;
};
}  // namespace VideoCommon
