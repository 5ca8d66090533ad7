// The Direct3D 11 back end's entry, which orders the birth and death of its device and objects.

#pragma once

#include "VideoCommon/VideoBackendBase.h"

namespace DX11
{
class VideoBackend final : public VideoBackendBase
{
public:
  bool Initialize(const WindowInfo& window) override;
  void Shutdown() override;
  std::string GetName() const override { return "D3D"; }
  std::string GetDisplayName() const override { return "Direct3D 11"; }
  void InitBackendInfo(const WindowInfo& window) override;
  std::optional<std::string> GetWarningMessage() const override;
};
}  // namespace DX11
