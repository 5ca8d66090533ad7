// The interface of a video back end, the registry of back ends, and the life of the video objects
// that all of them share. The emulated hardware reaches the video thread through this class.

#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "Common/CommonTypes.h"
#include "Common/WindowInfo.h"

class AbstractGfx;
class BoundingBox;
class EFBInterface;
class PerfQueryBase;
class PointerWrap;
class TextureCacheBase;
class VertexManagerBase;
enum class PerfQueryType : u32;

class VideoBackendBase
{
public:
  virtual ~VideoBackendBase() = default;

  virtual bool Initialize(const WindowInfo& window) = 0;
  // Also runs when InitializeShared fails, so it must cope with a half-built back end.
  virtual void Shutdown() = 0;
  // The name in the settings.
  virtual std::string GetName() const = 0;
  virtual std::string GetDisplayName() const { return GetName(); }
  // Fills g_backend_info, which has just been reset.
  virtual void InitBackendInfo(const WindowInfo& window) = 0;
  virtual std::optional<std::string> GetWarningMessage() const { return std::nullopt; }
  virtual void PrepareWindow(WindowInfo& /*window*/) {}

  // In order of preference.
  static std::span<const std::unique_ptr<VideoBackendBase>> GetBackendList();
  static std::string GetDefaultBackendName();
  // An empty name picks the default; an unknown one changes nothing.
  static void ActivateBackend(std::string_view name);
  // Activates the configured back end and validates the configuration against it. Does nothing
  // while an emulation is running.
  static void PopulateBackendInfo(const WindowInfo& window);

  // These are called on the CPU thread. The stride is in bytes.
  void Video_OutputXFB(u32 xfb_address, u32 width, u32 stride, u32 height, u64 ticks);
  u32 Video_GetQueryResult(PerfQueryType type);
  u16 Video_GetBoundingBox(int index);
  // Deferred copies from the EFB belong to guest memory, so this comes before that is saved or
  // loaded.
  void FlushPendingCopies();
  void DoState(PointerWrap& p);

protected:
  // For a back end that draws with the common texture cache and EFB interface.
  bool InitializeSharedHardware(std::unique_ptr<AbstractGfx> gfx,
                                std::unique_ptr<VertexManagerBase> vertex_manager,
                                std::unique_ptr<PerfQueryBase> perf_query,
                                std::unique_ptr<BoundingBox> bounding_box);
  // Calls Shutdown if it fails.
  bool InitializeShared(std::unique_ptr<AbstractGfx> gfx,
                        std::unique_ptr<VertexManagerBase> vertex_manager,
                        std::unique_ptr<PerfQueryBase> perf_query,
                        std::unique_ptr<BoundingBox> bounding_box,
                        std::unique_ptr<EFBInterface> efb_interface,
                        std::unique_ptr<TextureCacheBase> texture_cache);
  void ShutdownShared();

private:
  bool m_initialized = false;
};

// Points into the registry once that has been built.
extern VideoBackendBase* g_video_backend;

// Where a back end writes the source of a shader that failed to compile.
std::string MakeBadShaderDumpFilename(std::string_view prefix, s32 counter);
