// Turns triangles on the screen into pixels for the TEV. Like the hardware it works in blocks of
// two by two, whose differences give each texture's level of detail.

#pragma once

#include "VideoBackends/Software/Geometry/Vertex.h"

namespace SW::Rasterizer
{
void Init();
// From the scissor registers and the viewport.
void UpdateScissorRects();
// Before each batch.
void LoadKonstColors();

// The corners of these two run counter-clockwise.
void DrawTriangleFrontFace(const OutputVertex& v0, const OutputVertex& v1, const OutputVertex& v2);
// Makes the triangle's plane the one that later triangles use while depth is frozen.
void UpdateZSlope(const OutputVertex& v0, const OutputVertex& v1, const OutputVertex& v2,
                  s32 x_offset, s32 y_offset);
}  // namespace SW::Rasterizer
