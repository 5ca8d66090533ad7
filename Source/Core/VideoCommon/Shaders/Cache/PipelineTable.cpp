/*
 * Builds pipelines from uids, on the calling thread through Compile or on the workers through
 * Queue. Both ways end in Store, which settles the entry and appends the driver's data to the disk
 * file. Entries and disk records are keyed by the requested uid, while programs are looked up
 * under the uid that FitToHost makes of it, so several pipelines can share a program. A worker
 * touches neither table, only the config that its item was given.
 */
#include "VideoCommon/Shaders/Cache/PipelineTable.h"

#include "Common/FileUtil.h"
#include "Common/Logging/Log.h"
#include "VideoCommon/EFB/FramebufferManager.h"
#include "VideoCommon/Gfx/AbstractGfx.h"
#include "VideoCommon/Shaders/AsyncShaderCompiler.h"
#include "VideoCommon/Shaders/Cache/UberPipelines.h"
#include "VideoCommon/VideoConfig.h"

namespace VideoCommon
{
namespace
{
template <typename Uid>
constexpr AbstractPipelineUsage USAGE =
    std::is_same_v<Uid, PipelineUid> ? AbstractPipelineUsage::GX : AbstractPipelineUsage::GXUber;

// Pipelines are filed under what the guest asks for, their programs under what the host can do.
PipelineUid FitToHost(const ShaderTarget& target, const PipelineUid& requested)
{
  // The driver fixes come first since they change the pixel shader uid. Clearing the unused bits
  // afterwards lets uids that differ only in those share one program.
  PipelineUid uid = ApplyDriverBugs(requested);
  ClearUnusedPixelShaderUidBits(target.api, target.host, uid.ps_uid);
  return uid;
}

UberPipelineUid FitToHost(const ShaderTarget& target, const UberPipelineUid& requested)
{
  UberPipelineUid uid = FixUberPipelineUid(requested);
  UberShader::ClearUnusedPixelUberShaderUidBits(target.api, target.host, uid.ps_uid);
  return uid;
}
}  // namespace

// A pipeline whose programs are still being compiled passes through the queue behind them without
// doing anything, and tries again when it is collected.
template <typename Uid>
class PipelineTable<Uid>::CompileItem final : public AsyncShaderCompiler::WorkItem
{
public:
  // The programs are requested during construction, thus before Queue hands over the item itself,
  // so at equal priority they are ahead of it. The config is built here, on the owning thread,
  // because that reads the program tables and may fill them.
  CompileItem(PipelineTable& table, const Uid& uid, u32 priority)
      : m_table(table), m_uid(uid), m_priority(priority),
        m_are_stages_ready(table.RequestStages(uid, priority))
  {
    if (m_are_stages_ready)
      m_config = table.BuildPipelineConfig(uid);
  }

  bool Compile() override
  {
    // Without a config either the programs are still pending or one of them has failed. Returning
    // true brings the item to Collect in both cases.
    if (m_config)
      m_pipeline = g_gfx->CreatePipeline(*m_config);
    return true;
  }

  void Collect() override
  {
    // With the programs settled the result is final, and is null if one of them failed. Otherwise
    // the item is queued anew, unless Compile has settled the entry meanwhile. Find then returns a
    // value even for a failed pipeline, so that one is not queued again.
    if (m_are_stages_ready)
      m_table.Store(m_uid, std::move(m_pipeline));
    else if (!m_table.Find(m_uid))
      m_table.Queue(m_uid, m_priority);
  }

private:
  PipelineTable& m_table;
  const Uid m_uid;
  const u32 m_priority;
  const bool m_are_stages_ready;
  std::optional<AbstractPipelineConfig> m_config;
  std::unique_ptr<AbstractPipeline> m_pipeline;
};

template <typename Uid>
std::optional<const AbstractPipeline*> PipelineTable<Uid>::Find(const Uid& uid) const
{
  const auto found = m_entries.find(uid);
  if (found == m_entries.end() || found->second.pending)
    return std::nullopt;
  return found->second.object.get();
}

template <typename Uid>
const AbstractPipeline* PipelineTable<Uid>::Compile(const Uid& uid)
{
  const std::optional<AbstractPipelineConfig> config = BuildPipelineConfig(uid);
  return Store(uid, config ? g_gfx->CreatePipeline(*config) : nullptr);
}

template <typename Uid>
void PipelineTable<Uid>::Queue(const Uid& uid, u32 priority)
{
  m_entries[uid].pending = true;
  m_compiler.QueueWorkItem(std::make_unique<CompileItem>(*this, uid, priority), priority);
}

template <typename Uid>
void PipelineTable<Uid>::QueueMissing(u32 priority)
{
  for (const auto& [uid, entry] : m_entries)
  {
    // Pipelines that failed before have no object either and get another try. Queue finds the
    // entry in place, so the map does not grow during the loop.
    if (!entry.object)
      Queue(uid, priority);
  }
}

// Geometry programs are few, and are compiled on the spot when the pipeline is put together.
template <typename Uid>
bool PipelineTable<Uid>::RequestStages(const Uid& requested, u32 priority)
{
  const Uid uid = FitToHost(m_target, requested);
  // Both requests are made before the results are combined, so that a pending vertex program does
  // not hold back the pixel program.
  const bool has_vertex_program = m_vertex_programs.Request(uid.vs_uid, priority);
  const bool has_pixel_program = m_pixel_programs.Request(uid.ps_uid, priority);
  return has_vertex_program && has_pixel_program;
}

template <typename Uid>
std::optional<AbstractPipelineConfig> PipelineTable<Uid>::BuildPipelineConfig(const Uid& requested)
{
  const Uid uid = FitToHost(m_target, requested);
  // Get compiles on the spot what is missing or pending. For a queued item RequestStages has
  // already reported both programs as settled.
  AbstractPipelineConfig config = {
      .vertex_format = uid.vertex_format,
      .vertex_shader = m_vertex_programs.Get(uid.vs_uid),
      .pixel_shader = m_pixel_programs.Get(uid.ps_uid),
      .rasterization_state = uid.rasterization_state,
      .depth_state = uid.depth_state,
      .blending_state = uid.blending_state,
      .framebuffer_state = g_framebuffer_manager->GetEFBFramebufferState(),
      .usage = USAGE<Uid>,
  };
  if (!config.vertex_shader || !config.pixel_shader)
    return std::nullopt;

  if (m_target.host.Has(ShaderHostConfig::gpu_geometry_shaders) && !uid.gs_uid->IsPassthrough())
  {
    config.geometry_shader = m_geometry_programs.Get(uid.gs_uid);
    if (!config.geometry_shader)
      return std::nullopt;
  }
  return config;
}

template <typename Uid>
const AbstractPipeline* PipelineTable<Uid>::Store(const Uid& uid,
                                                  std::unique_ptr<AbstractPipeline> pipeline)
{
  // Settle returns false for a failed pipeline and for one that came second, so neither is written
  // to disk.
  CacheEntry<AbstractPipeline>& entry = m_entries[uid];
  if (entry.Settle(std::move(pipeline)) && g_active_video_config.ShaderCache &&
      m_disk_cache.IsOpen())
  {
    if (const std::vector<u8> data = entry.object->GetCacheData(); !data.empty())
      m_disk_cache.AppendRecord(StoredUid<Uid>::From(uid), data);
  }
  return entry.object.get();
}

// Has to come before OpenDiskCache, which would otherwise compile the programs that its records
// need instead of using the stored binaries.
template <typename Uid>
void PipelineTable<Uid>::OpenProgramCaches(const std::string& vertex_path,
                                           const std::string& pixel_path)
{
  m_vertex_programs.OpenDiskCache(vertex_path);
  m_pixel_programs.OpenDiskCache(pixel_path);
}

template <typename Uid>
void PipelineTable<Uid>::OpenDiskCache(const std::string& path)
{
  bool has_failed = false;
  const auto reader = [&](const StoredUid<Uid>& key, std::span<const u8> cache_data) {
    has_failed |= !LoadRecord(key, cache_data);
  };
  const u32 count = m_disk_cache.LoadAndOpen(path, reader);
  LOG_INFO(Video, "Loaded {} cached pipelines from {}", count, path);

  // Most likely the driver has changed, and would refuse the same records at every start.
  if (has_failed)
  {
    LOG_WARNING(Video, "Failed to load one or more pipelines from cache '{}'. Discarding.", path);
    m_disk_cache.CloseFile();
    File::Delete(path);
    m_disk_cache.LoadAndOpen(path, reader);
  }
}

// A record is skipped without counting as a failure if its pipeline exists already or one of its
// programs does not compile. A loaded pipeline bypasses Store, which would append it to the very
// file it came from.
template <typename Uid>
bool PipelineTable<Uid>::LoadRecord(const StoredUid<Uid>& key, std::span<const u8> cache_data)
{
  const std::optional<Uid> uid = key.Load();
  if (!uid)
    return false;
  if (Find(*uid).value_or(nullptr))
    return true;

  const std::optional<AbstractPipelineConfig> config = BuildPipelineConfig(*uid);
  if (!config)
    return true;

  std::unique_ptr<AbstractPipeline> pipeline = g_gfx->CreatePipeline(*config, cache_data);
  return pipeline && m_entries[*uid].Settle(std::move(pipeline));
}

template <typename Uid>
void PipelineTable<Uid>::Release()
{
  m_disk_cache.CloseFile();
  // Pipelines go before the programs they were built from, and their keys remain for QueueMissing.
  // The geometry programs are only referenced here, so releasing them is left to their owner.
  for (auto& [uid, entry] : m_entries)
    entry = {};
  m_vertex_programs.Release();
  m_pixel_programs.Release();
}

template class PipelineTable<PipelineUid>;
template class PipelineTable<UberPipelineUid>;
}  // namespace VideoCommon
