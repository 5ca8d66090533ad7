// The transform unit's projection and viewport.

#pragma once

#include <array>

#include "Common/CommonTypes.h"
#include "Common/EnumFormatter.h"

// Maps clip space to the screen, in pixels and in steps of 24-bit depth. The half height is
// negative for a picture that is the right way up.
struct Viewport
{
  float wd = 0;
  float ht = 0;
  float zRange = 0;
  float xOrig = 0;
  float yOrig = 0;
  float farZ = 0;
};

enum class ProjectionType : u32
{
  Perspective,
  Orthographic,
};
NAME_ENUM(ProjectionType::Orthographic, "Perspective", "Orthographic");

struct Projection
{
  // The six elements of the matrix that are not fixed: two for each of the first three rows.
  std::array<float, 6> parameters{};
  ProjectionType type = ProjectionType::Perspective;
};
