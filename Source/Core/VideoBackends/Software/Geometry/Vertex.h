// A vertex before and after the transform unit.

#pragma once

#include <array>

#include "Common/Math/Vector.h"
#include "VideoBackends/Software/Color.h"
#include "VideoCommon/Registers/XFLighting.h"
#include "VideoCommon/Registers/XFTexGen.h"

namespace SW
{
enum NormalVector : u32
{
  NORMAL,
  TANGENT,
  BINORMAL,
  NUM_NORMAL_VECTORS,
};

struct InputVertex
{
  u8 pos_matrix_index = 0;
  std::array<u8, NUM_XF_TEXGENS> tex_matrix_index{};
  Vec3f position;
  std::array<Vec3f, NUM_NORMAL_VECTORS> normal;
  std::array<Color, NUM_XF_COLOR_CHANNELS> color{};
  std::array<Vec2f, NUM_XF_TEXGENS> tex_coord;
};

struct OutputVertex
{
  Vec3f view_position;
  Vec4f projected;
  // Set by the clipper's perspective divide.
  Vec3f screen;
  std::array<Vec3f, NUM_NORMAL_VECTORS> normal;
  std::array<Color, NUM_XF_COLOR_CHANNELS> color{};
  // s and t in texels, and q.
  std::array<Vec3f, NUM_XF_TEXGENS> tex_coord;
};
}  // namespace SW
