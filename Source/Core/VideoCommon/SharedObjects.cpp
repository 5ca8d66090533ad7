// The creation, saving and destruction of the video objects that every back end shares. The order
// of each matters.

#include <utility>

#include "Common/Alert.h"
#include "Common/PointerWrap.h"
#include "Core/System.h"
#include "VideoCommon/Commands/CommandProcessor.h"
#include "VideoCommon/Commands/Fifo.h"
#include "VideoCommon/Commands/GpuThreadRequests.h"
#include "VideoCommon/Commands/PixelEngine.h"
#include "VideoCommon/Constants/GeometryShaderManager.h"
#include "VideoCommon/Constants/PixelShaderManager.h"
#include "VideoCommon/Constants/VertexShaderManager.h"
#include "VideoCommon/Constants/XFStateManager.h"
#include "VideoCommon/EFB/EFBInterface.h"
#include "VideoCommon/EFB/FramebufferManager.h"
#include "VideoCommon/EFB/HardwareEFBInterface.h"
#include "VideoCommon/FreeLook/FreeLookCamera.h"
#include "VideoCommon/Gfx/AbstractGfx.h"
#include "VideoCommon/Gfx/BoundingBox.h"
#include "VideoCommon/Gfx/PerfQueryBase.h"
#include "VideoCommon/GraphicsModSystem/Runtime/GraphicsModManager.h"
#include "VideoCommon/Present/FrameDumper.h"
#include "VideoCommon/Present/Presenter.h"
#include "VideoCommon/Present/Widescreen.h"
#include "VideoCommon/Registers/BPMemory.h"
#include "VideoCommon/Registers/BPStructs.h"
#include "VideoCommon/Registers/CPMemory.h"
#include "VideoCommon/Registers/XFMemory.h"
#include "VideoCommon/Resources/CustomResourceManager.h"
#include "VideoCommon/Shaders/ShaderCache.h"
#include "VideoCommon/Statistics.h"
#include "VideoCommon/Textures/TMEM.h"
#include "VideoCommon/Textures/TextureCacheBase.h"
#include "VideoCommon/Textures/TextureMemory.h"
#include "VideoCommon/UI/OnScreenDisplay.h"
#include "VideoCommon/Vertices/VertexLoaderManager.h"
#include "VideoCommon/Vertices/VertexManagerBase.h"
#include "VideoCommon/VideoBackendBase.h"
#include "VideoCommon/VideoConfig.h"

namespace
{
// These are only constructed here. The globals are all set before InitializeObjects runs, so an
// object being initialized can reach the others.
void CreateCommonObjects()
{
  g_presenter = std::make_unique<VideoCommon::Presenter>();
  g_frame_dumper = std::make_unique<FrameDumper>();
  g_shader_cache = std::make_unique<VideoCommon::ShaderCache>();
  g_framebuffer_manager = std::make_unique<FramebufferManager>();
  g_widescreen = std::make_unique<WidescreenManager>();
}

bool InitializeObjects()
{
  // The chain stops at the first failure and leaves the later objects uninitialized. The bounding
  // box is initialized only where the device supports it, but the object itself must be supplied
  // regardless, because DoVideoState dereferences it without a test.
  return g_vertex_manager->Initialize() && g_shader_cache->Initialize() &&
         g_perf_query->Initialize() && g_presenter->Initialize() &&
         g_framebuffer_manager->Initialize(g_active_video_config.InternalResolution) &&
         g_texture_cache->Initialize() &&
         (!g_backend_info.bSupportsBBox || g_bounding_box->Initialize());
}

void ResetEmulatedGPU(Core::System& system)
{
  system.GetCommandProcessor().Init();
  system.GetFifo().Init();
  system.GetPixelEngine().Init();
  BPInit();
  VertexLoaderManager::Init();
  system.GetVertexShaderManager().Init();
  system.GetGeometryShaderManager().Init();
  system.GetPixelShaderManager().Init();
  system.GetXFStateManager().Init();
  TMEM::Init();
}

// Copies the object's memory as it is, so Block must be trivially copyable and hold no pointers,
// and a change to its layout changes the save state format. Block has to be the object itself: for
// a pointer, sizeof would count only the pointer.
template <typename Block>
void DoRawSection(PointerWrap& p, Block& block, std::string_view marker)
{
  p.DoBytes(&block, sizeof(block));
  p.DoMarker(marker);
}

template <typename Object>
void DoSection(PointerWrap& p, Object& object, std::string_view marker)
{
  object.DoState(p);
  p.DoMarker(marker);
}

void DoRegisterState(PointerWrap& p)
{
  DoRawSection(p, bpmem, "BP Memory");
  DoRawSection(p, g_main_cp_state, "CP Memory");
  // The preprocess copy of the CP state is not written here, so a load rebuilds it from the main
  // copy just read.
  if (p.IsReading())
    CopyMainCPStateToPreprocess();
  DoRawSection(p, xfmem, "XF Memory");
  DoRawSection(p, texMem, "texMem");
  TMEM::DoState(p);
  p.DoMarker("TMEM");
}

// One routine serves saving and loading, so the sequence of sections is the format itself: adding,
// removing or reordering one changes what a saved state means. It uses the global objects without
// null tests and therefore needs them to have been created.
void DoVideoState(PointerWrap& p)
{
  // The format has room for a state of the software renderer's own, which nothing writes or reads.
  bool is_software_state = false;
  p.Do(is_software_state);
  if (is_software_state)
    p.FailLoad();

  DoRegisterState(p);

  Core::System& system = Core::System::GetInstance();
  DoSection(p, system.GetFifo(), "Fifo");
  DoSection(p, system.GetCommandProcessor(), "CommandProcessor");
  DoSection(p, system.GetPixelEngine(), "PixelEngine");
  DoSection(p, system.GetPixelShaderManager(), "PixelShaderManager");
  DoSection(p, system.GetVertexShaderManager(), "VertexShaderManager");
  DoSection(p, system.GetGeometryShaderManager(), "GeometryShaderManager");
  DoSection(p, *g_vertex_manager, "VertexManager");
  DoSection(p, *g_framebuffer_manager, "FramebufferManager");
  DoSection(p, *g_texture_cache, "TextureCache");
  DoSection(p, *g_presenter, "Presenter");
  DoSection(p, *g_bounding_box, "Bounding Box");
  DoSection(p, *g_widescreen, "Widescreen");
  DoSection(p, system.GetXFStateManager(), "XFStateManager");

  if (p.IsReading())
  {
    // The raw copy has replaced the registers without going through ordinary register writes, so
    // what was derived from the old values has to be refreshed. This waits until the sections
    // above are read, so that the managers hold their loaded state too.
    BPReload();
    VertexLoaderManager::InvalidateAll();
  }
}
}  // namespace

bool VideoBackendBase::InitializeSharedHardware(std::unique_ptr<AbstractGfx> gfx,
                                                std::unique_ptr<VertexManagerBase> vertex_manager,
                                                std::unique_ptr<PerfQueryBase> perf_query,
                                                std::unique_ptr<BoundingBox> bounding_box)
{
  // A back end with its own EFB interface or texture cache can call InitializeShared directly;
  // this variant fills in the hardware ones.
  return InitializeShared(std::move(gfx), std::move(vertex_manager), std::move(perf_query),
                          std::move(bounding_box), std::make_unique<HardwareEFBInterface>(),
                          std::make_unique<TextureCacheBase>());
}

// Takes ownership of the objects passed in. On failure it calls Shutdown itself before returning
// false.
bool VideoBackendBase::InitializeShared(std::unique_ptr<AbstractGfx> gfx,
                                        std::unique_ptr<VertexManagerBase> vertex_manager,
                                        std::unique_ptr<PerfQueryBase> perf_query,
                                        std::unique_ptr<BoundingBox> bounding_box,
                                        std::unique_ptr<EFBInterface> efb_interface,
                                        std::unique_ptr<TextureCacheBase> texture_cache)
{
  g_main_cp_state = {};
  g_preprocess_cp_state = {};
  texMem.fill(0);
  // Set before the first step that can fail, so Shutdown on the failure paths finds it true.
  // ShutdownShared clears it again.
  m_initialized = true;

  g_gfx = std::move(gfx);
  g_vertex_manager = std::move(vertex_manager);
  g_perf_query = std::move(perf_query);
  g_bounding_box = std::move(bounding_box);
  g_texture_cache = std::move(texture_cache);
  g_efb_interface = std::move(efb_interface);
  g_graphics_mod_manager = std::make_unique<GraphicsModManager>();

  // Creating its device has told the back end more about it than it knew before.
  g_video_config.VerifyValidity();
  // InitializeObjects reads the internal resolution from the active configuration, so the checked
  // settings have to be made active before it runs.
  UpdateActiveConfig();
  g_freelook_camera.UpdateConfig();
  VideoConfig::Init();
  Statistics::Init();
  if (!g_graphics_mod_manager->Initialize())
  {
    Shutdown();
    return false;
  }

  CreateCommonObjects();
  if (!InitializeObjects())
  {
    ALERT_WARNING("Failed to initialize renderer classes");
    Shutdown();
    return false;
  }
  ResetEmulatedGPU(Core::System::GetInstance());

  // The presenter has worked out the widescreen hack's factors since.
  UpdateActiveConfig();
  if (g_video_config.DumpTextures)
  {
    OSD::AddMessage("Texture Dumping is enabled. This will reduce performance.",
                    OSD::Duration::NORMAL);
  }

  // Comes after the last UpdateActiveConfig, so the shaders are prepared for the settings that are
  // then in force.
  g_shader_cache->PrepareShaderCache();
  Core::System::GetInstance().GetCustomResourceManager().Initialize();
  return true;
}

// Has to cope with a start that failed early: if the graphics mods fail to initialize, the
// presenter, shader cache and other common objects were never created. Resetting a null pointer
// does nothing, and the two caches are tested before their methods are called.
void VideoBackendBase::ShutdownShared()
{
  // Its textures, shaders and pipelines are objects of the device.
  Core::System::GetInstance().GetCustomResourceManager().Shutdown();
  Statistics::Shutdown();
  VideoConfig::Shutdown();

  g_frame_dumper.reset();
  g_presenter.reset();
  OSD::ReleaseIconTextures();

  if (g_shader_cache)
    g_shader_cache->Shutdown();
  if (g_texture_cache)
    g_texture_cache->Shutdown();

  g_bounding_box.reset();
  g_perf_query.reset();
  g_texture_cache.reset();
  g_framebuffer_manager.reset();
  g_shader_cache.reset();
  g_vertex_manager.reset();
  // After the last that could ask it about a draw or a copy.
  g_graphics_mod_manager.reset();
  g_efb_interface.reset();
  g_widescreen.reset();
  // The vertex formats are objects of the device too.
  VertexLoaderManager::Clear();
  // The device goes last of the host objects, because those above may still release resources
  // through it as they are destroyed.
  g_gfx.reset();

  m_initialized = false;
  Core::System::GetInstance().GetFifo().Shutdown();
}

void VideoBackendBase::FlushPendingCopies()
{
  // The flush is handed to the video thread instead of touching the texture cache from the calling
  // one, and the caller waits until it is done.
  GpuThreadRequests::GetInstance().RunBlocking([] { g_texture_cache->FlushPendingCopies(); });
}

void VideoBackendBase::DoState(PointerWrap& p)
{
  Core::System& system = Core::System::GetInstance();
  // Without dual core there is no separate video thread to hand the work to, so the calling thread
  // does it directly.
  if (!system.IsDualCoreMode())
  {
    DoVideoState(p);
    return;
  }

  // p can be captured by reference because RunBlocking does not return before the lambda has run.
  GpuThreadRequests::GetInstance().RunBlocking([&p] { DoVideoState(p); });
  // Otherwise the request would leave the video thread spinning for as long as the pause lasts.
  system.GetFifo().AllowGpuSleep();
}
