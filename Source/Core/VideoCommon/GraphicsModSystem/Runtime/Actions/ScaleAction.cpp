/*
 * Applies the X and Y factors to the size of an EFB copy or to the projection matrix.
 */
#include "VideoCommon/GraphicsModSystem/Runtime/Actions/ScaleAction.h"

#include <algorithm>

#include "VideoCommon/BackendInfo.h"
#include "VideoCommon/GraphicsModSystem/Runtime/Actions/ActionData.h"

namespace
{
// A large enough factor would give a size that no texture can have, a small one a size of 0.
u32 ScaleSize(u32 size, float factor)
{
  const float largest = float(g_backend_info.MaxTextureSize);
  // The fraction is cut off: 5 by 1.5 gives 7. The clamp is done in float, before a huge product
  // could overflow the cast.
  return u32(std::clamp(float(size) * factor, 1.0f, largest));
}
}  // namespace

std::unique_ptr<ScaleAction> ScaleAction::Create(const picojson::value& action_data)
{
  const std::optional<Vec3f> scale = ReadActionVector(action_data, "scale");
  if (!scale)
    return nullptr;
  return std::make_unique<ScaleAction>(*scale);
}

void ScaleAction::OnEFB(EFBArgs* args)
{
  if (!args || !args->scaled_width || !args->scaled_height)
    return;
  // A factor of 0, as for a missing number, or below leaves that side alone. The result comes from
  // the guest size, not from the value in the slot, which it replaces.
  if (m_scale.x > 0)
    *args->scaled_width = ScaleSize(args->texture_width, m_scale.x);
  if (m_scale.y > 0)
    *args->scaled_height = ScaleSize(args->texture_height, m_scale.y);
}

void ScaleAction::OnProjection(ProjectionArgs* args)
{
  if (!args || !args->matrix)
    return;
  // Elements 0 and 5 are the X and Y scales on the diagonal. The factors apply unconditionally
  // here, so 1 is the value that leaves an axis unchanged.
  args->matrix[0] *= m_scale.x;
  args->matrix[5] *= m_scale.y;
}

void ScaleAction::OnProjectionAndTexture(ProjectionArgs* args)
{
  OnProjection(args);
}
