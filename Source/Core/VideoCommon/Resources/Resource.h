// A resource turns one custom asset, and what that asset depends on, into something the video back
// end uses. It never blocks: every request advances its tasks as far as the data allows, and work
// that takes long runs on the shader compiler's thread and is picked up by a later request.

#pragma once

#include <memory>
#include <unordered_set>

#include "Common/CommonTypes.h"
#include "VideoCommon/Assets/CustomAssetLibrary.h"

class AbstractTexture;

namespace VideoCommon
{
class AsyncShaderCompiler;
class CustomAssetCache;
class CustomResourceManager;
class TexturePool;

// What the manager gives every resource that it makes.
struct ResourceContext
{
  CustomAssetLibrary::AssetID primary_asset_id;
  std::shared_ptr<CustomAssetLibrary> asset_library;
  CustomAssetCache* asset_cache = nullptr;
  CustomResourceManager* resource_manager = nullptr;
  TexturePool* texture_pool = nullptr;
  // Carried for the kinds that need background work of their own; none does yet.
  void* worker_queue = nullptr;
  AsyncShaderCompiler* shader_compiler = nullptr;
  const AbstractTexture* invalid_array_texture = nullptr;
  const AbstractTexture* invalid_color_texture = nullptr;
  const AbstractTexture* invalid_cubemap_texture = nullptr;
  const AbstractTexture* invalid_transparent_texture = nullptr;
};

class Resource
{
public:
  enum class State : u32
  {
    Ready = 0,
    Pending = 1,
    Failed = 2,
  };

  enum class Task : u32
  {
    ResetData = 0,
    CollectPrimaryData = 1,
    CollectDependencyData = 2,
    ProcessData = 3,
    Done = 4,
  };

  enum class TaskResult : u32
  {
    Complete = 0,
    Pending = 1,
    Error = 2,
  };

  explicit Resource(ResourceContext context);
  Resource(const Resource&) = delete;
  Resource& operator=(const Resource&) = delete;
  virtual ~Resource() = default;

  // From the asset cache, and from the resources this one uses: each is passed on to the resources
  // that use this one.
  virtual void NotifyAssetChanged();
  virtual void NotifyAssetFailed();
  virtual void NotifyUnloadRequested();

  // The manager's entry at every request.
  void MarkActiveAndProcess();
  // Tells the asset cache that this resource's assets were just used.
  void MarkActive() { MarkAsActive(); }
  void Process();

  void AddDependent(Resource* resource) { m_dependents.insert(resource); }
  void RemoveDependent(Resource* resource) { m_dependents.erase(resource); }
  State GetState() const { return m_state; }

protected:
  virtual void MarkAsActive() = 0;
  virtual void MarkAsPending() = 0;
  virtual void OnUnloadRequested() {}
  virtual void ResetData() {}
  virtual TaskResult CollectPrimaryData() { return TaskResult::Complete; }
  virtual TaskResult CollectDependencyData() { return TaskResult::Complete; }
  virtual TaskResult ProcessData() { return TaskResult::Complete; }

  // For a kind whose data an unload takes away: the next request builds it again.
  void Restart();

  const ResourceContext m_context;

private:
  template <typename Notice>
  void PassOn(Notice notice);

  State m_state = State::Pending;
  Task m_task = Task::ResetData;
  std::unordered_set<Resource*> m_dependents;
  // Set while this resource's tasks run, so that a chain that leads back here is caught.
  bool m_processing = false;
  bool m_notifying = false;
};
}  // namespace VideoCommon
