// Enlarges EFB copies at the internal resolution, and stretches what a projection shows.

#pragma once

#include <memory>

#include <picojson.h>

#include "Common/Math/Vector.h"
#include "VideoCommon/GraphicsModSystem/Runtime/GraphicsModAction.h"

class ScaleAction final : public GraphicsModAction
{
public:
  // From the numbers "X", "Y" and "Z" of the action data; another or no value counts as 0. Nothing
  // when the data is not an object.
  static std::unique_ptr<ScaleAction> Create(const picojson::value& action_data);

  explicit ScaleAction(const Vec3f& scale) : m_scale(scale) {}

  void OnEFB(EFBArgs* args) override;
  void OnProjection(ProjectionArgs* args) override;
  void OnProjectionAndTexture(ProjectionArgs* args) override;

private:
  // Z is read and used by nothing.
  Vec3f m_scale;
};
