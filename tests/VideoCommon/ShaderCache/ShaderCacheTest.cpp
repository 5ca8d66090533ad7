/*
 * Runs the shader cache against a fake graphics back end that counts the programs and pipelines it
 * is asked to make. StartRun ends the previous run, clears the counts and starts a new one over
 * the same user folder, so the counts show what came from the files on disk and what was compiled
 * again. The tests change settings, the driver version or the files between runs, and compare
 * three numbers: programs compiled, pipelines built from scratch and pipelines restored from
 * cached data.
 */
#include <atomic>

#include <gtest/gtest.h>

#include "Common/Config/ConfigStore.h"
#include "Common/FileUtil.h"
#include "Common/UserPaths.h"
#include "Core/Config/ConfigManager.h"
#include "Core/CoreTiming.h"
#include "Core/System.h"
#include "Support/LogCapture.h"
#include "Support/ScratchFolder.h"
#include "VideoBackends/Null/NullGfx.h"
#include "VideoBackends/Null/NullObjects.h"
#include "VideoCommon/Gfx/PerfQueryBase.h"
#include "VideoCommon/Shaders/ShaderCache.h"
#include "VideoCommon/Statistics.h"
#include "VideoCommon/Vertices/NativeVertexFormat.h"
#include "VideoCommon/Vertices/VertexLoaderManager.h"
#include "VideoCommon/VideoBackendBase.h"
#include "VideoCommon/VideoConfig.h"
#include "VideoCommon/VideoEvents.h"

using VideoCommon::PipelineUid;

namespace
{
// A uid file is this header followed by one record for each known pipeline.
constexpr std::size_t UID_HEADER_SIZE = 8;
constexpr std::size_t UID_RECORD_SIZE = 692;

// Counts the work done for the guest's draws; that for utility programs is left out.
struct Driver
{
  // Atomic, because shaders and pipelines can be created on compiler threads while the test reads
  // the counts.
  std::atomic<int> programs = 0;
  std::atomic<int> pipelines = 0;
  std::atomic<int> pipelines_from_data = 0;
  // Called for each counted program. Returning false makes the compilation fail, and blocking
  // holds up the thread that compiles.
  std::function<bool()> on_compile = [] { return true; };
  // Data of another version is refused.
  u8 version = 1;
};

struct Program final : AbstractShader
{
  using AbstractShader::AbstractShader;
  // The stage is the whole binary, which lets CreateShaderFromBinary check that the cache hands a
  // binary back to the right stage.
  std::vector<u8> GetBinary() const override { return {u8(m_stage)}; }
};

struct Pipeline final : AbstractPipeline
{
  Pipeline(const AbstractPipelineConfig& config, u8 version)
      : AbstractPipeline(config), version(version)
  {
  }
  std::vector<u8> GetCacheData() const override { return {version}; }
  u8 version;
};

class CountingGfx final : public Null::NullGfx
{
public:
  explicit CountingGfx(Driver& driver) : m_driver(driver) {}

  std::unique_ptr<AbstractShader> CreateShaderFromSource(ShaderStage stage, std::string_view,
                                                         VideoCommon::ShaderIncluder*,
                                                         std::string_view name) override
  {
    // Programs for draws come without a name, as uber shaders or as geometry shaders; any other
    // name is taken for a utility program.
    if (name.empty() || name.contains("UberShader") || name.starts_with("Geometry shader"))
    {
      // Counted before the outcome is known, so failed attempts are included.
      ++m_driver.programs;
      if (!m_driver.on_compile())
        return nullptr;
    }
    return std::make_unique<Program>(stage);
  }

  std::unique_ptr<AbstractShader>
  CreateShaderFromBinary(ShaderStage stage, std::span<const u8> binary, std::string_view) override
  {
    EXPECT_EQ(binary[0], u8(stage));
    return std::make_unique<Program>(stage);
  }

  std::unique_ptr<AbstractPipeline> CreatePipeline(const AbstractPipelineConfig& config,
                                                   std::span<const u8> data) override
  {
    // Refused data returns before the counting, so only the attempt that follows without data
    // shows up.
    if (!data.empty() && data[0] != m_driver.version)
      return nullptr;
    if (config.usage != AbstractPipelineUsage::Utility)
      ++(data.empty() ? m_driver.pipelines : m_driver.pipelines_from_data);
    return std::make_unique<Pipeline>(config, m_driver.version);
  }

private:
  Driver& m_driver;
};

class ShaderCacheTest : public testing::Test, private VideoBackendBase
{
protected:
  ShaderCacheTest()
  {
    InitConfig();
    ConfigManager::CreateInstance();
    // InitBackendInfo does nothing, so what is set here stays in force when a run starts.
    g_backend_info.api_type = APIType::Vulkan;
    g_backend_info.AAModes = {1};
    g_backend_info.bSupportsGeometryShaders = true;
    g_backend_info.bSupportsDualSourceBlend = true;
    g_backend_info.bSupportsLogicOps = true;
    g_backend_info.bSupportsBackgroundCompiling = true;
    g_backend_info.bSupportsShaderBinaries = true;
    g_backend_info.bSupportsPipelineCacheData = true;
    // Lets tests read the counts right after StartRun, with the pipelines known from earlier runs
    // already built.
    g_video_config.WaitForShadersBeforeStarting = true;
    g_video_config.ShaderPrecompilerThreads = 2;
  }

  ~ShaderCacheTest() override
  {
    // The shader cache has to be gone before the configuration is. Shutdown does nothing if a test
    // has already called it.
    Shutdown();
    ConfigManager::DestroyInstance();
    ClearConfigLayers();
    g_backend_info = {};
    g_video_config = g_active_video_config = {};
  }

  // Ends the run that is going on, if there is one.
  void StartRun()
  {
    // The old run ends before the counts are cleared, so its last work is not charged to the new
    // one. What Initialize builds does count.
    Shutdown();
    m_driver.programs = m_driver.pipelines = m_driver.pipelines_from_data = 0;
    ASSERT_TRUE(Initialize({}));
  }

  void Shutdown() override
  {
    if (!g_gfx)
      return;
    ShutdownShared();
    Core::System::GetInstance().GetCoreTiming().Shutdown();
  }

  static PipelineUid Uid(u32 texgens, PrimitiveType primitive = PrimitiveType::Triangles)
  {
    // A position of three floats, 12 bytes in all, is the smallest vertex these tests need.
    PortableVertexDeclaration declaration = {.stride = 12};
    declaration.position = {.type = ComponentFormat::Float, .components = 3, .enable = true};

    PipelineUid uid;
    uid.vertex_format = VertexLoaderManager::GetNativeFormat(declaration);
    uid.vs_uid->SetTexGenCount(texgens);
    uid.gs_uid->SetTexGenCount(texgens);
    // The primitive goes into the geometry uid and the rasterization state, which have to agree.
    // The pixel uid keeps its default, so all these pipelines share one pixel program.
    uid.gs_uid->SetPrimitive(primitive);
    uid.rasterization_state.SetPrimitive(primitive);
    return uid;
  }

  // Three pipelines out of two vertex programs, a geometry program and a pixel program, in the
  // order of their uids.
  static void Draw()
  {
    for (const PipelineUid& uid : {Uid(0), Uid(1, PrimitiveType::Lines), Uid(1)})
      EXPECT_NE(g_shader_cache->GetPipeline(uid), nullptr);
  }

  static void EndFrame()
  {
    // Results of background compilation are picked up at the end of a frame, so a test that polls
    // for one has to call this.
    Core::System& system = Core::System::GetInstance();
    system.GetVideoEvents().after_frame.Trigger(system);
  }

  static std::string UidFile()
  {
    // The name holds the game's ID but no graphics API, so back ends share the file.
    return File::GetUserPath(UserPathIndex::CacheDir) + GetGameIDForCacheFiles() + ".uidcache";
  }

  std::array<int, 3> Work() const
  {
    return {m_driver.programs, m_driver.pipelines, m_driver.pipelines_from_data};
  }

  Support::ScratchUserFolder m_folder;
  Driver m_driver;

private:
  bool Initialize(const WindowInfo&) override
  {
    using namespace Null;
    return InitializeShared(
        std::make_unique<CountingGfx>(m_driver), std::make_unique<NullVertexManager>(),
        std::make_unique<PerfQueryBase>(), std::make_unique<NullBoundingBox>(),
        std::make_unique<NullEFBInterface>(), std::make_unique<NullTextureCache>());
  }
  std::string GetName() const override { return "Counting"; }
  void InitBackendInfo(const WindowInfo&) override {}
};
}  // namespace

TEST_F(ShaderCacheTest, ASecondRunCompilesNothing)
{
  StartRun();
  Draw();
  Draw();
  // Two vertex programs, one geometry program for the lines and one pixel program make 4. The
  // second Draw adds nothing.
  EXPECT_EQ(Work(), (std::array{4, 3, 0}));
  EXPECT_EQ(g_video_stats.num_vertex_shaders_alive, 2);

  StartRun();
  Draw();
  EXPECT_EQ(Work(), (std::array{0, 0, 3}));
  EXPECT_EQ(g_video_stats.num_vertex_shaders_alive, 2);
  // 8 + 3 * 692 = 2084 bytes: the second run must not write its uids again.
  EXPECT_EQ(File::GetSize(UidFile()), UID_HEADER_SIZE + 3 * UID_RECORD_SIZE);
}

TEST_F(ShaderCacheTest, AnotherBackEndCompilesTheKnownPipelinesBeforeTheFirstDraw)
{
  StartRun();
  Draw();
  // Programs and pipelines cached for Vulkan are of no use to another API, but the uids are. They
  // are enough to build everything during the start.
  g_backend_info.api_type = APIType::OpenGL;
  StartRun();
  EXPECT_EQ(Work(), (std::array{4, 3, 0}));
  Draw();
  EXPECT_EQ(Work(), (std::array{4, 3, 0}));
}

TEST_F(ShaderCacheTest, NothingIsKeptWhileTheSettingIsOff)
{
  g_video_config.ShaderCache = false;
  StartRun();
  Draw();
  g_video_config.ShaderCache = true;
  StartRun();
  // With the setting back on, a single recorded uid would already cause work here.
  EXPECT_EQ(Work(), (std::array{0, 0, 0}));
}

TEST_F(ShaderCacheTest, DataThatANewDriverRefusesIsReplaced)
{
  StartRun();
  Draw();

  const Support::LogCapture log;
  m_driver.version = 2;
  StartRun();
  // Programs still load from their binaries; only the three pipelines are built anew. The next run
  // restores them from the replaced data.
  EXPECT_EQ(Work(), (std::array{0, 3, 0}));
  StartRun();
  EXPECT_EQ(Work(), (std::array{0, 0, 3}));
  // One message for the whole cache, not one for each of the three refused pipelines.
  EXPECT_EQ(log.Count("Discarding."), 1u);
}

TEST_F(ShaderCacheTest, ADamagedUidFileIsRebuiltFromTheOtherCaches)
{
  StartRun();
  Draw();
  // The run has to end first, so that the file is complete when it is read.
  Shutdown();
  std::string intact;
  ASSERT_TRUE(File::ReadFileToString(UidFile(), intact));

  std::string wrong_version = intact;
  wrong_version[4] = 7;
  std::string wild_record = intact;
  wild_record.replace(UID_HEADER_SIZE, UID_RECORD_SIZE, UID_RECORD_SIZE, '\xFF');

  // An extra byte at the end, less than the 8-byte header, another version, and a first record
  // filled with 0xFF.
  for (const std::string& damaged : {intact + "?", intact.substr(0, 5), wrong_version, wild_record})
  {
    File::WriteStringToFile(UidFile(), damaged);
    StartRun();
    Shutdown();
    EXPECT_EQ(Work(), (std::array{0, 0, 3}));

    std::string rebuilt;
    File::ReadFileToString(UidFile(), rebuilt);
    // The order of the records has to be restored too, because the files are compared byte for
    // byte.
    EXPECT_TRUE(rebuilt == intact);
  }
}

TEST_F(ShaderCacheTest, AGameIDCannotLeaveTheCacheFolder)
{
  ConfigManager::GetInstance().SetRunningGameFromID("../a:b");
  StartRun();
  // The slash and the colon each become an underscore. The expected name is written out, as
  // UidFile would repeat whatever the program makes of the ID.
  EXPECT_TRUE(File::Exists(File::GetUserPath(UserPathIndex::CacheDir) + ".._a_b.uidcache"));
}

TEST_F(ShaderCacheTest, AnAsynchronousLookupDoesNotWaitForTheCompiler)
{
  StartRun();
  std::atomic<bool> may_finish = false;
  m_driver.on_compile = [&] {
    // Returns once the value is no longer false, so the compiler is held up until the test lets it
    // go.
    may_finish.wait(false);
    return true;
  };
  for (int frame = 0; frame < 3; ++frame)
  {
    // No value means that the pipeline is still pending. Asking three times must not queue it
    // three times, which the counts below confirm.
    EXPECT_EQ(g_shader_cache->GetPipelineAsync(Uid(0)), std::nullopt);
    EndFrame();
  }

  may_finish = true;
  may_finish.notify_all();
  while (!g_shader_cache->GetPipelineAsync(Uid(0)))
    EndFrame();
  EXPECT_NE(*g_shader_cache->GetPipelineAsync(Uid(0)), nullptr);
  EXPECT_EQ(Work(), (std::array{2, 1, 0}));
  EXPECT_EQ(File::GetSize(UidFile()), UID_HEADER_SIZE + UID_RECORD_SIZE);
}

TEST_F(ShaderCacheTest, ALateResultDoesNotReplaceThePipelineInUse)
{
  g_video_config.ShaderCompilerThreads = 0;
  StartRun();
  // Shares its vertex and pixel programs with the pipeline below, so only the pipeline itself is
  // left to build there.
  g_shader_cache->GetPipeline(Uid(1, PrimitiveType::Lines));

  ASSERT_EQ(g_shader_cache->GetPipelineAsync(Uid(1)), std::nullopt);
  // The background result exists but has not been picked up, so this builds a second pipeline for
  // the same uid. With the one for lines that makes 3.
  const AbstractPipeline* const in_use = g_shader_cache->GetPipeline(Uid(1));
  g_shader_cache->WaitForAsyncCompiler();
  EXPECT_EQ(m_driver.pipelines, 3);
  // The pointer already given out must stay the current one; the late result is dropped.
  EXPECT_EQ(g_shader_cache->GetPipelineAsync(Uid(1)), in_use);
}

TEST_F(ShaderCacheTest, WhatFailsIsNotTriedAgainUntilAReload)
{
  StartRun();
  m_driver.on_compile = [] { return false; };
  g_shader_cache->GetPipelineAsync(Uid(0));
  g_shader_cache->WaitForAsyncCompiler();

  m_driver.on_compile = [] { return true; };
  // A null pointer inside the optional means finished and failed, unlike an empty optional, which
  // means pending.
  EXPECT_EQ(g_shader_cache->GetPipelineAsync(Uid(0)),
            std::optional<const AbstractPipeline*>(nullptr));
  EXPECT_EQ(g_shader_cache->GetPipeline(Uid(0)), nullptr);
  // The vertex and the pixel program were tried once each, and no pipeline was attempted without
  // them.
  EXPECT_EQ(Work(), (std::array{2, 0, 0}));

  g_video_config.EnablePixelLighting = true;
  // The changed setting calls for other shaders, so the cache reloads and tries the failed uid
  // again: two more programs and one pipeline.
  CheckForConfigChanges();
  EXPECT_EQ(Work(), (std::array{4, 1, 0}));
}

TEST_F(ShaderCacheTest, AReloadDiscardsOutstandingWorkAndQueuesItAgain)
{
  g_video_config.ShaderCompilerThreads = 0;
  StartRun();
  // Taken before the setting changes, because each configuration has files of its own.
  const std::string old_file =
      GetDiskShaderCacheFileName(APIType::Vulkan, "specialized-vs", true, true);
  g_shader_cache->GetPipelineAsync(Uid(0));

  g_video_config.EnablePixelLighting = true;
  CheckForConfigChanges();
  // Two programs were compiled before the reload and their results discarded; two more and a
  // pipeline follow after it.
  EXPECT_EQ(Work(), (std::array{4, 1, 0}));
  EXPECT_NE(g_shader_cache->GetPipelineAsync(Uid(0)).value_or(nullptr), nullptr);
  EXPECT_EQ(File::GetSize(old_file), 48u) << "only the header";

  // Coming back to a configuration finds its files.
  g_video_config.EnablePixelLighting = false;
  CheckForConfigChanges();
  g_video_config.EnablePixelLighting = true;
  CheckForConfigChanges();
  // The first configuration had nothing on disk, so going back to it costs two programs and a
  // pipeline. The second is then restored from its files.
  EXPECT_EQ(Work(), (std::array{6, 2, 1}));
}

TEST_F(ShaderCacheTest, UberModesCompileEveryUberProgramInAdvanceAndOnlyOnce)
{
  g_video_config.ShaderCompilationMode = ShaderCompilationMode::AsynchronousUberShaders;
  StartRun();
  const int programs = m_driver.programs;
  const int pipelines = m_driver.pipelines;

  UberShader::EnumeratePixelUberShaderUids([](const UberShader::PixelShaderUid& ps_uid) {
    // Asks for lines, so that the geometry programs are covered as well as the vertex and pixel
    // ones.
    const PipelineUid lines = Uid(ps_uid->TexGenCount(), PrimitiveType::Lines);
    VideoCommon::UberPipelineUid uid;
    uid.vertex_format = lines.vertex_format;
    uid.vs_uid->SetTexGenCount(ps_uid->TexGenCount());
    uid.gs_uid = lines.gs_uid;
    uid.ps_uid = ps_uid;
    EXPECT_NE(g_shader_cache->GetUberPipeline(uid), nullptr);
  });
  // Only programs are compared: the uids made here may still need pipelines of their own.
  EXPECT_EQ(m_driver.programs, programs);

  StartRun();
  EXPECT_EQ(m_driver.programs + m_driver.pipelines, 0);
  // At least as many, since pipelines added by the loop are restored too.
  EXPECT_GE(m_driver.pipelines_from_data, pipelines);
}

TEST_F(ShaderCacheTest, UberPipelinesLeaveBlendingToTheShaderWhereItCanReadTheFramebuffer)
{
  g_backend_info.bSupportsFramebufferFetch = true;
  g_backend_info.bSupportsDynamicVertexLoader = true;
  StartRun();

  VideoCommon::UberPipelineUid uid;
  uid.vertex_format = Uid(0).vertex_format;
  uid.blending_state = RenderState::GetNoBlendingBlendState();
  // Blending is requested in the uid, yet the finished pipeline must have it off, with colour and
  // alpha writes on. The vertex format is dropped as well, since the shader loads the vertices
  // itself.
  uid.blending_state.SetBlendEnable(true);
  const AbstractPipelineConfig& config = g_shader_cache->GetUberPipeline(uid)->GetConfig();
  EXPECT_FALSE(config.blending_state.BlendEnable());
  EXPECT_TRUE(config.blending_state.ColorUpdate() && config.blending_state.AlphaUpdate());
  EXPECT_EQ(config.vertex_format, nullptr);
  EXPECT_EQ(config.usage, AbstractPipelineUsage::GXUber);
}

TEST_F(ShaderCacheTest, UtilityPipelinesFollowTheStereoMode)
{
  StartRun();
  EXPECT_EQ(g_shader_cache->GetRGBA8StereoCopyPipeline(), nullptr);
  EXPECT_EQ(g_shader_cache->GetEFBToVRAMPipeline({})->GetConfig().geometry_shader, nullptr);

  g_video_config.StereoMode = StereoMode(1);
  // Rebuilds the utility pipelines, so they are fetched again below instead of being kept from
  // before.
  CheckForConfigChanges();
  EXPECT_NE(g_shader_cache->GetRGBA8StereoCopyPipeline(), nullptr);
  EXPECT_NE(g_shader_cache->GetEFBToVRAMPipeline({})->GetConfig().geometry_shader, nullptr);
}
