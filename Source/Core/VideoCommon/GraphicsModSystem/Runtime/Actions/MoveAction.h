// Shifts what a projection shows by a fixed offset, applied before the projection.

#pragma once

#include <memory>

#include <picojson.h>

#include "Common/Math/Vector.h"
#include "VideoCommon/GraphicsModSystem/Runtime/GraphicsModAction.h"

class MoveAction final : public GraphicsModAction
{
public:
  // From the numbers "X", "Y" and "Z" of the action data; another or no value counts as 0. Nothing
  // when the data is not an object.
  static std::unique_ptr<MoveAction> Create(const picojson::value& action_data);

  explicit MoveAction(const Vec3f& offset) : m_offset(offset) {}

  void OnProjection(ProjectionArgs* args) override;
  void OnProjectionAndTexture(ProjectionArgs* args) override;

private:
  Vec3f m_offset;
};
