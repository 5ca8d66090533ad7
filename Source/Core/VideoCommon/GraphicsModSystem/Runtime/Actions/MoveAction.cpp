/*
 * Multiplies a translation into the projection matrix that the caller supplies, changing it in
 * place.
 */
#include "VideoCommon/GraphicsModSystem/Runtime/Actions/MoveAction.h"

#include <algorithm>

#include "Common/Math/Matrix.h"
#include "VideoCommon/GraphicsModSystem/Runtime/Actions/ActionData.h"

std::unique_ptr<MoveAction> MoveAction::Create(const picojson::value& action_data)
{
  const std::optional<Vec3f> offset = ReadActionVector(action_data, "move");
  if (!offset)
    return nullptr;
  return std::make_unique<MoveAction>(*offset);
}

void MoveAction::OnProjection(ProjectionArgs* args)
{
  if (!args || !args->matrix)
    return;
  Matrix4x4 projection;
  std::copy_n(args->matrix, projection.data.size(), projection.data.begin());
  // The translation stands on the right, so points are moved before they are projected. With the
  // factors swapped, the offset would apply to the projected result instead.
  projection = projection * Matrix4x4::Translate(m_offset);
  std::ranges::copy(projection.data, args->matrix);
}

void MoveAction::OnProjectionAndTexture(ProjectionArgs* args)
{
  OnProjection(args);
}
