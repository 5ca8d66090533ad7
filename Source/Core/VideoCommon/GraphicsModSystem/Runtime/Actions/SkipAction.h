// Keeps the draws and EFB copies that it matches from happening.

#pragma once

#include "VideoCommon/GraphicsModSystem/Runtime/GraphicsModAction.h"

class SkipAction final : public GraphicsModAction
{
public:
  void OnDrawStarted(DrawStartedArgs* args) override;
  void OnEFB(EFBArgs* args) override;
};
