/*
 * Turns the uids of the guest's draws into pipelines, either at once on the calling thread or
 * through a background compiler, and remembers the uids on disk. Initialize has to succeed before
 * a pipeline is asked for, since it creates the compiler and the tables; PrepareShaderCache then
 * fills the tables from disk and queues what they lack. Lookups ask the table first, and compile
 * or queue only what it cannot answer. Background results arrive through CollectFinishedWork,
 * which runs after each frame and inside WaitForAsyncCompiler.
 */
#include "VideoCommon/Shaders/ShaderCache.h"

#include <algorithm>

#include <imgui.h>

#include "Common/Alert.h"
#include "Common/Logging/Log.h"
#include "Common/UserPaths.h"
#include "Core/System.h"
#include "VideoCommon/Gfx/AbstractGfx.h"
#include "VideoCommon/Present/Presenter.h"
#include "VideoCommon/Shaders/AsyncShaderCompiler.h"
#include "VideoCommon/Shaders/Cache/PipelineTable.h"
#include "VideoCommon/Shaders/Cache/PipelineUidFile.h"
#include "VideoCommon/Shaders/Cache/UberPipelines.h"
#include "VideoCommon/Statistics.h"
#include "VideoCommon/VideoConfig.h"
#include "VideoCommon/VideoEvents.h"

std::unique_ptr<VideoCommon::ShaderCache> g_shader_cache;

namespace VideoCommon
{
namespace
{
// What a draw is waiting for overtakes what is compiled in advance.
constexpr u32 PRIORITY_ON_DEMAND = 100;
// A smaller number is more urgent, so uber pipelines at 200 go ahead of the uids remembered from
// earlier runs at 300.
constexpr u32 PRIORITY_UBER = 200;
constexpr u32 PRIORITY_FROM_EARLIER_RUNS = 300;

void ShowProgress(std::size_t completed, std::size_t total)
{
  if (!g_presenter->HasOnScreenUI())
    return;

  constexpr ImGuiWindowFlags FLAGS =
      ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoScrollbar |
      ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings |
      ImGuiWindowFlags_NoInputs | ImGuiWindowFlags_NoFocusOnAppearing;

  const ImGuiIO& io = ImGui::GetIO();
  const float scale = io.DisplayFramebufferScale.x;
  ImGui::SetNextWindowSize({400 * scale, 50 * scale}, ImGuiCond_Always);
  // The pivot of one half puts the window's centre, not its top left corner, on the middle of the
  // display.
  ImGui::SetNextWindowPos({io.DisplaySize.x / 2, io.DisplaySize.y / 2}, ImGuiCond_Always,
                          {0.5f, 0.5f});
  if (ImGui::Begin(Common::GetTranslatedString("Compiling Shaders").c_str(), nullptr, FLAGS))
  {
    ImGui::TextUnformatted(fmt::format("Compiling shaders: {}/{}", completed, total).c_str());
    // With a total of 0 the divisor becomes 1, so the bar gets 0 and not the NaN of 0/0. 3 of 12
    // gives 0.25.
    ImGui::ProgressBar(float(completed) / float(std::max<std::size_t>(total, 1)), {-1, 0}, "");
  }
  // ImGui wants an End for every Begin, even one that returned false, so this stands outside the
  // condition.
  ImGui::End();
  g_presenter->Present();
}
}  // namespace

struct ShaderCache::Tables
{
  Tables(const ShaderTarget& target, AsyncShaderCompiler& compiler)
      : geometry(target, compiler), specialized(target, compiler, geometry),
        uber(target, compiler, geometry)
  {
  }

  // Has to stay ahead of the two pipeline tables: both are constructed with it, and members are
  // destroyed in reverse order, so it also outlives them.
  ProgramTable<GeometryShaderUid> geometry;
  PipelineTable<PipelineUid> specialized;
  PipelineTable<UberPipelineUid> uber;
  PipelineUidFile uid_file;
};

ShaderCache::ShaderCache() = default;

ShaderCache::~ShaderCache()
{
  Shutdown();
  ReleaseAll();
}

bool ShaderCache::Initialize()
{
  m_target = {g_backend_info.api_type, GetShaderHostConfig()};
  if (!CreateUtilityPrograms(m_target))
    return false;

  m_async_compiler = g_gfx->CreateAsyncShaderCompiler();
  m_tables = std::make_unique<Tables>(m_target, *m_async_compiler);
  // Registered only once the compiler exists, because the callback uses it. The hook is the last
  // member of the class and so is destroyed before the compiler.
  m_frame_end_hook = Core::System::GetInstance().GetVideoEvents().after_frame.Register(
      [this](Core::System&) { m_async_compiler->CollectFinishedWork(); });
  return true;
}

void ShaderCache::PrepareShaderCache()
{
  if (UsesDiskCaches())
  {
    OpenShaderDiskCaches();
    OpenPipelineUidFile();
  }
  if (g_active_video_config.IsUsingUberShaders())
  {
    // This only registers the uids. Precompile queues them, together with those read from the uid
    // file above.
    EnumerateUberPipelineUids(m_target,
                              [this](const UberPipelineUid& uid) { m_tables->uber.Register(uid); });
  }
  Precompile();
}

void ShaderCache::Reload(ShaderHostConfig host_config)
{
  // Outstanding work is for the old configuration, and points at programs that are about to go.
  Shutdown();
  ReleaseAll();
  m_target.host = host_config;

  if (!CreateUtilityPrograms(m_target))
    ALERT_WARNING("Failed to compile shared pipelines after reload.");
  if (UsesDiskCaches())
    OpenShaderDiskCaches();
  Precompile();
}

void ShaderCache::Shutdown()
{
  if (!m_tables)
    return;
  // Workers stop before the work is cleared, so that none can add a result to a list that has just
  // been emptied.
  m_async_compiler->StopWorkerThreads();
  m_async_compiler->ClearAllWork();
  m_tables->uid_file.Close();
}

void ShaderCache::ReleaseAll()
{
  if (m_tables)
  {
    // Pipelines go before the geometry programs that both tables share.
    m_tables->specialized.Release();
    m_tables->uber.Release();
    m_tables->geometry.Release();
  }
  // Outside the condition, because Initialize can fail in the utility programs before there are
  // any tables.
  ReleaseUtilityPrograms();

  g_video_stats.num_pixel_shaders_created = 0;
  g_video_stats.num_pixel_shaders_alive = 0;
  g_video_stats.num_vertex_shaders_created = 0;
  g_video_stats.num_vertex_shaders_alive = 0;
}

const AbstractPipeline* ShaderCache::GetPipeline(const PipelineUid& uid)
{
  // A settled entry may hold null, for a pipeline that failed. It is returned as it is, which
  // keeps a broken uid from being compiled again at every draw.
  if (const auto settled = m_tables->specialized.Find(uid))
    return *settled;

  // Asked before Compile runs, so that compiling cannot influence the answer. A uid that is
  // already in the table is not recorded a second time.
  const bool is_new = !m_tables->specialized.Contains(uid);
  const AbstractPipeline* const pipeline = m_tables->specialized.Compile(uid);
  if (is_new && g_active_video_config.ShaderCache)
    m_tables->uid_file.RecordPipelineUid(uid);
  return pipeline;
}

const AbstractPipeline* ShaderCache::GetUberPipeline(const UberPipelineUid& uid)
{
  const auto settled = m_tables->uber.Find(uid);
  return settled ? *settled : m_tables->uber.Compile(uid);
}

std::optional<const AbstractPipeline*> ShaderCache::GetPipelineAsync(const PipelineUid& uid)
{
  const auto settled = m_tables->specialized.Find(uid);
  // There are three cases: a settled uid is returned, one that is known but unsettled gives an
  // empty result, and an unknown one is recorded and queued first. The Contains test keeps later
  // draws from queueing the same uid again while it is pending.
  if (!settled && !m_tables->specialized.Contains(uid))
  {
    m_tables->uid_file.RecordPipelineUid(uid);
    m_tables->specialized.Queue(uid, PRIORITY_ON_DEMAND);
  }
  return settled;
}

void ShaderCache::WaitForAsyncCompiler()
{
  // Collecting programs queues the pipelines that were waiting for them.
  bool may_go_on = true;
  // Finished work counts too: the workers may have emptied the queue while their results, which
  // can lead to new work, are still uncollected.
  while (may_go_on && (m_async_compiler->HasQueuedWork() || m_async_compiler->HasFinishedWork()))
  {
    may_go_on = m_async_compiler->WaitForAll(ShowProgress);
    m_async_compiler->CollectFinishedWork();
  }

  // Takes the progress window off the screen.
  g_presenter->Present();
}

void ShaderCache::Precompile()
{
  const VideoConfig& config = g_active_video_config;
  m_async_compiler->SetWorkerCount(u32(config.GetShaderPrecompilerThreads()));
  QueueMissingPipelines();
  if (config.WaitForShadersBeforeStarting)
    WaitForAsyncCompiler();
  // From here on the compiler shares the machine with the running game, so the count changes from
  // the precompiling setting to the one for normal play.
  m_async_compiler->SetWorkerCount(u32(config.GetShaderCompilerThreads()));
}

void ShaderCache::QueueMissingPipelines()
{
  m_tables->specialized.QueueMissing(PRIORITY_FROM_EARLIER_RUNS);
  m_tables->uber.QueueMissing(PRIORITY_UBER);
}

bool ShaderCache::UsesDiskCaches() const
{
  return g_active_video_config.ShaderCache && m_target.api != APIType::None;
}

// Only specialised programs differ from game to game.
void ShaderCache::OpenShaderDiskCaches()
{
  const auto shared_file = [this](std::string_view kind) {
    return GetDiskShaderCacheFileName(m_target.api, kind, false, true);
  };
  const auto game_file = [this](std::string_view kind) {
    return GetDiskShaderCacheFileName(m_target.api, kind, true, true);
  };

  // Program binaries and pipeline data are separate capabilities, so either group of files may be
  // opened without the other.
  if (g_backend_info.bSupportsShaderBinaries)
  {
    m_tables->uber.OpenProgramCaches(shared_file("uber-vs"), shared_file("uber-ps"));
    if (m_target.host.Has(ShaderHostConfig::gpu_geometry_shaders))
      m_tables->geometry.OpenDiskCache(shared_file("gs"));
    m_tables->specialized.OpenProgramCaches(game_file("specialized-vs"),
                                            game_file("specialized-ps"));
  }
  if (g_backend_info.bSupportsPipelineCacheData)
  {
    m_tables->specialized.OpenDiskCache(game_file("specialized-pipeline"));
    m_tables->uber.OpenDiskCache(shared_file("uber-pipeline"));
  }
}

void ShaderCache::OpenPipelineUidFile()
{
  PipelineTable<PipelineUid>& table = m_tables->specialized;
  // The name holds neither API nor host configuration, unlike the shader caches: a uid describes
  // the guest's request, so the list stays useful when those change.
  const std::string path =
      File::GetUserPath(UserPathIndex::CacheDir) + GetGameIDForCacheFiles() + ".uidcache";

  if (!m_tables->uid_file.Open(path, [&table](const PipelineUid& uid) { table.Register(uid); }))
  {
    m_tables->uid_file.Create(path);
    // The new file starts with whatever uids the table already holds; otherwise they would be
    // missing in the next run, as only new ones are recorded later.
    table.ForEachUid([this](const PipelineUid& uid) { m_tables->uid_file.RecordPipelineUid(uid); });
  }
  LOG_INFO(Video, "Read {} pipeline UIDs from {}", table.Size(), path);
}
}  // namespace VideoCommon
