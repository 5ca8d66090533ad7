// Pipelines for game draws to which graphics-mod actions have attached shader pieces. A lookup
// never waits: it answers with a finished pipeline, with nothing while one compiles in the
// background, or with null when making it failed. The vertex manager owns the cache.

#pragma once

#include <list>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "Common/HookableEvent.h"
#include "VideoCommon/BackendInfo.h"
#include "VideoCommon/Gfx/AbstractPipeline.h"
#include "VideoCommon/Gfx/AbstractShader.h"
#include "VideoCommon/GraphicsModSystem/Runtime/GraphicsModAction.h"
#include "VideoCommon/Shaders/PipelineUid.h"
#include "VideoCommon/Shaders/ShaderHostConfig.h"

namespace VideoCommon
{
class AsyncShaderCompiler;

// The pieces of one draw, in action order. Only the same pieces in the same order are equal.
using CustomShaderContents = std::vector<ActionPixelShader>;

class CustomShaderCache
{
public:
  template <typename Object>
  struct Entry
  {
    std::unique_ptr<Object> object;
    bool pending = true;
  };

  CustomShaderCache();
  ~CustomShaderCache();
  CustomShaderCache(const CustomShaderCache&) = delete;
  CustomShaderCache& operator=(const CustomShaderCache&) = delete;

  // A pipeline (null when it failed), or nothing while it is being made.
  std::optional<const AbstractPipeline*> GetPipelineAsync(const PipelineUid& uid,
                                                          const CustomShaderContents& contents,
                                                          const AbstractPipelineConfig& config);
  std::optional<const AbstractPipeline*> GetUberPipelineAsync(const UberPipelineUid& uid,
                                                              const CustomShaderContents& contents,
                                                              const AbstractPipelineConfig& config);

  // Finishes what is queued, then forgets everything, to be made anew for this host.
  void Reload(ShaderHostConfig host_config);

private:
  template <typename Object>
  struct Item
  {
    CustomShaderContents contents;
    Entry<Object> entry;
  };
  template <typename Object>
  using Bucket = std::list<Item<Object>>;

  template <typename Uid>
  class PipelineWork;
  template <typename Uid>
  class PixelShaderWork;
  template <bool IS_UBER>
  struct Kind;

  template <typename Object, typename Key>
  static Entry<Object>* Find(std::map<Key, Bucket<Object>>& map, const Key& key,
                             const CustomShaderContents& contents);
  template <typename Object, typename Key>
  static Entry<Object>& Insert(std::map<Key, Bucket<Object>>& map, const Key& key,
                               const CustomShaderContents& contents);
  template <typename Uid>
  std::optional<const AbstractPipeline*> GetAsync(const Uid& uid,
                                                  const CustomShaderContents& contents,
                                                  const AbstractPipelineConfig& config);
  void RetrieveAll();
  void Clear();

  APIType m_api_type;
  ShaderHostConfig m_host_config;
  std::unique_ptr<AsyncShaderCompiler> m_compiler;
  std::unique_ptr<AsyncShaderCompiler> m_uber_compiler;

  std::map<PixelShaderUid, Bucket<AbstractShader>> m_pixel_shaders;
  std::map<UberShader::PixelShaderUid, Bucket<AbstractShader>> m_uber_pixel_shaders;
  std::map<PipelineUid, Bucket<AbstractPipeline>> m_pipelines;
  std::map<UberPipelineUid, Bucket<AbstractPipeline>> m_uber_pipelines;

  Common::EventHook m_frame_hook;
};
}  // namespace VideoCommon
