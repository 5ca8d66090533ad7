// What the host GPU is asked to draw.

#pragma once

#include "Common/CommonTypes.h"

enum class PrimitiveType : u32
{
  Points,
  Lines,
  Triangles,
  TriangleStrip,
};
