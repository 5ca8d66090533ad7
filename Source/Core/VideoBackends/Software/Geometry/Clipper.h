// Takes primitives from clip space to the screen: it rejects, culls and clips them, widens lines
// and points into triangles, and hands these to the rasteriser. It sets the vertices' `screen`.

#pragma once

#include "VideoBackends/Software/Geometry/Vertex.h"

namespace SW::Clipper
{
void ProcessTriangle(OutputVertex& v0, OutputVertex& v1, OutputVertex& v2);
void ProcessLine(const OutputVertex& v0, const OutputVertex& v1);
void ProcessPoint(OutputVertex& vertex);

void PerspectiveDivide(OutputVertex& vertex);
}  // namespace SW::Clipper
