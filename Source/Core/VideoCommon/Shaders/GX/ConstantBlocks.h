// The shaders' declarations of the uniform blocks of Constants/ShaderConstants.h.

#pragma once

#include <string_view>

#include "VideoCommon/BackendInfo.h"
#include "VideoCommon/Shaders/ShaderCode.h"

void WritePixelConstants(ShaderCode& out);
void WriteVertexConstants(ShaderCode& out);
void WriteGeometryConstants(ShaderCode& out, bool is_hlsl = false);
// The block of a graphics mod; nothing if it has no members.
void WriteCustomConstants(ShaderCode& out, std::string_view members);
