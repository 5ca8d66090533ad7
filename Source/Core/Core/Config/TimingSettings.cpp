/*
 * Turns the text of the GPU determinism setting into its enum value.
 */
#include "Core/Config/TimingSettings.h"

#include "Common/Logging/Log.h"

GPUDeterminismMode GetGPUDeterminismMode()
{
  const std::string mode = GetSettingString(Config::Core::GPUDeterminismMode);
  if (mode == "none")
    return GPUDeterminismMode::Disabled;
  if (mode == "fake-completion")
    return GPUDeterminismMode::FakeCompletion;
  // A misspelt mode is logged, and then acts like "auto".
  if (mode != "auto")
    LOG_NOTICE(CORE, "Unknown GPU determinism mode {}", mode);
  return GPUDeterminismMode::Auto;
}
