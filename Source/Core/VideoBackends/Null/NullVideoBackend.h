// The back end without a graphics API. The whole video front end runs, every object that it asks
// for exists and answers plausibly, and nothing is drawn, read back or presented.

#pragma once

#include "VideoCommon/VideoBackendBase.h"

namespace Null
{
class NullVideoBackend final : public VideoBackendBase
{
public:
  bool Initialize(const WindowInfo& window) override;
  void Shutdown() override;
  std::string GetName() const override { return "Null"; }
  void InitBackendInfo(const WindowInfo& window) override;
};
}  // namespace Null
