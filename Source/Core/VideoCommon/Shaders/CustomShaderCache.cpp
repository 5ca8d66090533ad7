/*
 * Builds pipelines for draws with custom shader pieces on two compilers, one for specialised and
 * one for uber pipelines, and keeps them by uid and pieces. A lookup that misses inserts a pending
 * entry and queues a PipelineWork, which finds or queues its pixel shader and is queued anew until
 * that is done. Compile keeps its result in the work item; Collect moves it into the entry, after
 * a frame or in RetrieveAll. Work items refer to entries, so they must be gone before the maps are
 * cleared.
 */
#include "VideoCommon/Shaders/CustomShaderCache.h"

#include <algorithm>

#include "Core/System.h"
#include "VideoCommon/Gfx/AbstractGfx.h"
#include "VideoCommon/Shaders/AsyncShaderCompiler.h"
#include "VideoCommon/Shaders/GX/PixelShaderGen.h"
#include "VideoCommon/Shaders/GX/UberShaderPixel.h"
#include "VideoCommon/VideoEvents.h"

namespace VideoCommon
{
namespace
{
bool SameContents(const CustomShaderContents& a, const CustomShaderContents& b)
{
  // Lists of different lengths are unequal, and two empty ones are equal.
  return std::ranges::equal(a, b, [](const ActionPixelShader& x, const ActionPixelShader& y) {
    return x.code == y.code && x.uniforms == y.uniforms;
  });
}
}  // namespace

// What differs between the specialised and the uber side.
template <>
struct CustomShaderCache::Kind<false>
{
  using PipelineKey = PipelineUid;
  using PixelKey = PixelShaderUid;
  static constexpr const char* PIXEL_NAME = "Custom Pixel Shader";
  static auto& Pipelines(CustomShaderCache& cache) { return cache.m_pipelines; }
  static auto& PixelShaders(CustomShaderCache& cache) { return cache.m_pixel_shaders; }
  static AsyncShaderCompiler& Compiler(CustomShaderCache& cache) { return *cache.m_compiler; }
  // The uid is stripped of unused bits before the lookup, so pipelines that differ only in those
  // bits share one pixel shader.
  static PixelKey PixelUid(const CustomShaderCache& cache, const PipelineKey& uid)
  {
    PixelKey pixel = uid.ps_uid;
    ClearUnusedPixelShaderUidBits(cache.m_api_type, cache.m_host_config, pixel);
    return pixel;
  }
  static std::string Generate(const CustomShaderCache& cache, const PixelKey& uid)
  {
    return GeneratePixelShaderCode(cache.m_api_type, cache.m_host_config, *uid, {}).GetText();
  }
  static constexpr bool NEEDS_BOTH_SHADERS = false;
};

template <>
struct CustomShaderCache::Kind<true>
{
  using PipelineKey = UberPipelineUid;
  using PixelKey = UberShader::PixelShaderUid;
  static constexpr const char* PIXEL_NAME = "Custom Uber Pixel Shader";
  static auto& Pipelines(CustomShaderCache& cache) { return cache.m_uber_pipelines; }
  static auto& PixelShaders(CustomShaderCache& cache) { return cache.m_uber_pixel_shaders; }
  static AsyncShaderCompiler& Compiler(CustomShaderCache& cache) { return *cache.m_uber_compiler; }
  static PixelKey PixelUid(const CustomShaderCache& cache, const PipelineKey& uid)
  {
    PixelKey pixel = uid.ps_uid;
    UberShader::ClearUnusedPixelUberShaderUidBits(cache.m_api_type, cache.m_host_config, pixel);
    return pixel;
  }
  static std::string Generate(const CustomShaderCache& cache, const PixelKey& uid)
  {
    return UberShader::GenPixelShader(cache.m_api_type, cache.m_host_config, *uid).GetText();
  }
  static constexpr bool NEEDS_BOTH_SHADERS = true;
};

template <typename Uid>
class CustomShaderCache::PixelShaderWork final : public AsyncShaderCompiler::WorkItem
{
public:
  PixelShaderWork(CustomShaderCache& cache, const Uid& uid, Entry<AbstractShader>& entry)
      : m_cache(cache), m_uid(uid), m_entry(entry)
  {
  }

  bool Compile() override
  {
    using K = Kind<std::is_same_v<Uid, UberShader::PixelShaderUid>>;
    m_shader = g_gfx->CreateShaderFromSource(ShaderStage::Pixel, K::Generate(m_cache, m_uid),
                                             nullptr, K::PIXEL_NAME);
    return true;
  }

  // A shader that failed is stored as null with pending cleared, which PipelineWork tells apart
  // from one still being made.
  void Collect() override
  {
    m_entry.object = std::move(m_shader);
    m_entry.pending = false;
  }

private:
  CustomShaderCache& m_cache;
  const Uid m_uid;
  Entry<AbstractShader>& m_entry;
  std::unique_ptr<AbstractShader> m_shader;
};

template <typename Uid>
class CustomShaderCache::PipelineWork final : public AsyncShaderCompiler::WorkItem
{
  using K = Kind<std::is_same_v<Uid, UberPipelineUid>>;

public:
  PipelineWork(CustomShaderCache& cache, const Uid& uid, Entry<AbstractPipeline>& entry,
               const AbstractPipelineConfig& config, CustomShaderContents contents)
      : m_cache(cache), m_uid(uid), m_entry(entry), m_config(config),
        m_contents(std::move(contents))
  {
    const typename K::PixelKey pixel_uid = K::PixelUid(cache, uid);
    auto& pixel_shaders = K::PixelShaders(cache);
    // The maps have no lock, so they are searched here, in a constructor that GetAsync and Collect
    // call, and not in Compile, which runs on a worker. A pending shader makes this item wait, a
    // finished one replaces the caller's pixel shader, and a failed one leaves the caller's in
    // place.
    if (Entry<AbstractShader>* const shader = Find(pixel_shaders, pixel_uid, m_contents))
    {
      if (shader->pending)
        m_ready = false;
      else if (shader->object)
        m_config.pixel_shader = shader->object.get();
      return;
    }
    m_ready = false;
    // The entry goes in before the work is queued, so another pipeline that needs the same shader
    // finds it pending and doesn't queue it twice. The shader also enters the queue ahead of this
    // item, which is queued only after its constructor returns.
    Entry<AbstractShader>& shader = Insert(pixel_shaders, pixel_uid, m_contents);
    K::Compiler(cache).QueueWorkItem(
        std::make_unique<PixelShaderWork<typename K::PixelKey>>(cache, pixel_uid, shader), 0);
  }

  bool Compile() override
  {
    // There is nothing to build yet, but the item still has to reach Collect, which queues its
    // successor.
    if (!m_ready)
      return true;
    if (K::NEEDS_BOTH_SHADERS && (!m_config.vertex_shader || !m_config.pixel_shader))
      return false;
    m_pipeline = g_gfx->CreatePipeline(m_config);
    return true;
  }

  // For a new shader, the first item builds nothing and is replaced here. If the shader has been
  // collected by then, the second item is ready and builds the pipeline, and its own Collect
  // clears pending; if not, another round follows.
  void Collect() override
  {
    if (m_ready)
    {
      m_entry.object = std::move(m_pipeline);
      m_entry.pending = false;
      return;
    }
    // Its pixel shader was not ready; this looks for it again.
    K::Compiler(m_cache).QueueWorkItem(
        std::make_unique<PipelineWork>(m_cache, m_uid, m_entry, m_config, std::move(m_contents)),
        0);
  }

private:
  CustomShaderCache& m_cache;
  const Uid m_uid;
  Entry<AbstractPipeline>& m_entry;
  AbstractPipelineConfig m_config;
  CustomShaderContents m_contents;
  bool m_ready = true;
  std::unique_ptr<AbstractPipeline> m_pipeline;
};

CustomShaderCache::CustomShaderCache()
    : m_api_type(g_backend_info.api_type), m_host_config(GetShaderHostConfig()),
      m_compiler(g_gfx->CreateAsyncShaderCompiler()),
      m_uber_compiler(g_gfx->CreateAsyncShaderCompiler())
{
  m_compiler->StartWorkerThreads(1);
  m_uber_compiler->StartWorkerThreads(1);
  // Entries change from pending to finished in this hook, so lookups during a frame see a pipeline
  // only after a frame has ended.
  m_frame_hook =
      Core::System::GetInstance().GetVideoEvents().after_frame.Register([this](Core::System&) {
        m_compiler->CollectFinishedWork();
        m_uber_compiler->CollectFinishedWork();
      });
}

CustomShaderCache::~CustomShaderCache()
{
  for (AsyncShaderCompiler* compiler : {m_compiler.get(), m_uber_compiler.get()})
  {
    // The worker stops before its work is cleared, and both come before Clear, because items hold
    // references into the maps. Unlike Reload, this drops unfinished work.
    compiler->StopWorkerThreads();
    compiler->ClearAllWork();
  }
  // The hook uses this object and its compilers, so it must not outlive them.
  m_frame_hook.reset();
  Clear();
}

template <typename Object, typename Key>
CustomShaderCache::Entry<Object>* CustomShaderCache::Find(std::map<Key, Bucket<Object>>& map,
                                                          const Key& key,
                                                          const CustomShaderContents& contents)
{
  const auto bucket = map.find(key);
  if (bucket == map.end())
    return nullptr;
  // A bucket holds one item for each list of pieces seen with this uid, and they are compared one
  // by one.
  for (Item<Object>& item : bucket->second)
  {
    if (SameContents(item.contents, contents))
      return &item.entry;
  }
  return nullptr;
}

template <typename Object, typename Key>
CustomShaderCache::Entry<Object>& CustomShaderCache::Insert(std::map<Key, Bucket<Object>>& map,
                                                            const Key& key,
                                                            const CustomShaderContents& contents)
{
  // Neither std::map nor std::list moves its elements when others are added, so work items can
  // keep the returned reference until Clear. Nothing here looks for a duplicate; callers use Find
  // first. The new entry starts out pending.
  return map[key].emplace_back(Item<Object>{contents, {}}).entry;
}

template <typename Uid>
std::optional<const AbstractPipeline*>
CustomShaderCache::GetAsync(const Uid& uid, const CustomShaderContents& contents,
                            const AbstractPipelineConfig& config)
{
  using K = Kind<std::is_same_v<Uid, UberPipelineUid>>;
  auto& pipelines = K::Pipelines(*this);
  if (const Entry<AbstractPipeline>* const entry = Find(pipelines, uid, contents))
  {
    if (entry->pending)
      return std::nullopt;
    // Null means that the pipeline could not be made. The entry stays, so no new attempt follows
    // until the cache is cleared.
    return entry->object.get();
  }
  Entry<AbstractPipeline>& entry = Insert(pipelines, uid, contents);
  // The item copies the config, but the shaders that the config points to must live until the
  // pipeline is built.
  K::Compiler(*this).QueueWorkItem(
      std::make_unique<PipelineWork<Uid>>(*this, uid, entry, config, contents), 0);
  return std::nullopt;
}

std::optional<const AbstractPipeline*>
CustomShaderCache::GetPipelineAsync(const PipelineUid& uid, const CustomShaderContents& contents,
                                    const AbstractPipelineConfig& config)
{
  return GetAsync(uid, contents, config);
}

std::optional<const AbstractPipeline*>
CustomShaderCache::GetUberPipelineAsync(const UberPipelineUid& uid,
                                        const CustomShaderContents& contents,
                                        const AbstractPipelineConfig& config)
{
  return GetAsync(uid, contents, config);
}

void CustomShaderCache::RetrieveAll()
{
  for (AsyncShaderCompiler* compiler : {m_compiler.get(), m_uber_compiler.get()})
  {
    // Collecting a waiting pipeline queues it again, so a single pass would not be enough.
    while (compiler->HasQueuedWork() || compiler->HasFinishedWork())
      compiler->CollectFinishedWork();
  }
}

void CustomShaderCache::Reload(ShaderHostConfig host_config)
{
  RetrieveAll();
  Clear();
  // Workers read this while generating code, so it changes only after all work is retrieved and
  // the maps, filled for the old host, are empty.
  m_host_config = host_config;
}

void CustomShaderCache::Clear()
{
  // Pipelines go before the pixel shaders they were built from. No work item may be left, as it
  // would refer to a freed entry.
  m_pipelines.clear();
  m_uber_pipelines.clear();
  m_pixel_shaders.clear();
  m_uber_pixel_shaders.clear();
}
}  // namespace VideoCommon
