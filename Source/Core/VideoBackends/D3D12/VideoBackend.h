// The Direct3D 12 back end's entry, which orders the birth and death of its context and objects.

#pragma once

#include "VideoCommon/VideoBackendBase.h"

namespace DX12
{
class VideoBackend final : public VideoBackendBase
{
public:
  bool Initialize(const WindowInfo& window) override;
  void Shutdown() override;
  std::string GetName() const override { return "D3D12"; }
  std::string GetDisplayName() const override { return "Direct3D 12"; }
  void InitBackendInfo(const WindowInfo& window) override;
};
}  // namespace DX12
