// Logs each call that reaches it, so that a mod's author can see which targets match what.

#pragma once

#include "VideoCommon/GraphicsModSystem/Runtime/GraphicsModAction.h"

class PrintAction final : public GraphicsModAction
{
public:
  void OnDrawStarted(DrawStartedArgs* args) override;
  void OnEFB(EFBArgs* args) override;
  void OnProjection(ProjectionArgs* args) override;
  void OnProjectionAndTexture(ProjectionArgs* args) override;
  void OnTextureLoad(TextureLoadArgs* args) override;
};
