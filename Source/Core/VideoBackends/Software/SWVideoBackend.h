// The back end that draws on the CPU, in the guest GPU's own arithmetic. It is slow and exact, and
// shares no drawing code with the shaders, so the other back ends are held against its pictures.

#pragma once

#include "VideoCommon/VideoBackendBase.h"

namespace SW
{
class SWVideoBackend final : public VideoBackendBase
{
public:
  bool Initialize(const WindowInfo& window) override;
  void Shutdown() override;
  std::string GetName() const override { return "Software Renderer"; }
  void InitBackendInfo(const WindowInfo& window) override;
  std::optional<std::string> GetWarningMessage() const override;
};
}  // namespace SW
