// Owns the programs and pipelines of the guest's draws, and through its base those of the video
// code's own jobs. What it has seen is kept on disk, so that the next run can compile it early.
// It belongs to the thread that runs GPU commands.

#pragma once

#include <memory>
#include <optional>

#include "Common/HookableEvent.h"
#include "VideoCommon/Shaders/PipelineUid.h"
#include "VideoCommon/Shaders/Utility/UtilityPrograms.h"

namespace VideoCommon
{
class AsyncShaderCompiler;

class ShaderCache final : public UtilityPrograms
{
public:
  ShaderCache();
  ~ShaderCache();

  // Creates the utility programs, which the other video objects need for their own start.
  bool Initialize();
  // Loads the disk caches and starts to compile what earlier runs have used. Needs the EFB.
  void PrepareShaderCache();
  // Drops every program and pipeline, and compiles those of the draws anew.
  void Reload(ShaderHostConfig host_config);
  void Shutdown();

  ShaderHostConfig GetHostConfig() const { return m_target.host; }

  // These compile whatever is missing. What has failed once stays null until the next reload.
  const AbstractPipeline* GetPipeline(const PipelineUid& uid);
  const AbstractPipeline* GetUberPipeline(const UberPipelineUid& uid);
  // Empty while the pipeline is being compiled. Results are collected at the end of each frame.
  std::optional<const AbstractPipeline*> GetPipelineAsync(const PipelineUid& uid);

  // Shows the progress in the window, and ends early if the emulation is stopping.
  void WaitForAsyncCompiler();

private:
  struct Tables;

  bool UsesDiskCaches() const;
  void OpenShaderDiskCaches();
  void OpenPipelineUidFile();
  void QueueMissingPipelines();
  void Precompile();
  void ReleaseAll();

  ShaderTarget m_target;
  std::unique_ptr<AsyncShaderCompiler> m_async_compiler;
  std::unique_ptr<Tables> m_tables;
  Common::EventHook m_frame_end_hook;
};
}  // namespace VideoCommon

extern std::unique_ptr<VideoCommon::ShaderCache> g_shader_cache;
