// What the current OpenGL context supports: the extensions that its driver lists, those that its
// version implies, and markers such as "VERSION_GL", "VERSION_4_3" and "VERSION_GLES_3_1".

#pragma once

#include <string_view>

#include "Common/CommonTypes.h"
#include "Common/GL/GLEntryPoints.h"

namespace GLExtensions
{
// Asks the context, which must be current, and loads the entry points. False if one is missing.
// Nobody may use OpenGL meanwhile.
bool Init(GLContext& context);

bool Supports(std::string_view name);
// Reads from left to right, starting from true: "name" is AND, "!name" is AND NOT, "|name" is OR.
bool Meets(std::string_view requirement);
// 460 for OpenGL 4.6, 320 for OpenGL ES 3.2.
u32 Version();
}  // namespace GLExtensions
