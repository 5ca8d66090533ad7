// What the guest's transform unit (XF) does to each vertex. The steps are called in this order,
// since lighting and embossing use the results of the earlier ones.

#pragma once

#include "VideoBackends/Software/Geometry/Vertex.h"

namespace SW::TransformUnit
{
void TransformPosition(const InputVertex& in, OutputVertex& out);
void TransformNormal(const InputVertex& in, OutputVertex& out);
void TransformColor(const InputVertex& in, OutputVertex& out);
void TransformTexCoord(const InputVertex& in, OutputVertex& out);
}  // namespace SW::TransformUnit
