// The widening of lines and points into quads, as shader text. A vertex shader does it in four
// invocations for each guest vertex, which move the record `o` to one corner each.

#pragma once

#include <string_view>

#include "Common/CommonTypes.h"
#include "VideoCommon/Shaders/ShaderCode.h"

// Declares `offset`, half the width of the line between two positions in clip space.
void WriteLineOffsetCode(ShaderCode& out, std::string_view start, std::string_view end);
// Moves the texture coordinates of a vertex on the right side of a line.
void WriteLineTexOffsetCode(ShaderCode& out, std::string_view vertex, u32 texgens);
// Moves those of a point's corner, which is a float2 of zeros and ones from the top left.
void WritePointTexOffsetCode(ShaderCode& out, std::string_view vertex, std::string_view corner,
                             u32 texgens);

// Declares `is_right` and `is_bottom`. A line's bottom corners belong to its second vertex.
void WriteCornerCode(ShaderCode& out);
// These two follow WriteCornerCode. `other_pos` is the line's other end in view space.
void WriteLineExpansionCode(ShaderCode& out, u32 texgens);
void WritePointExpansionCode(ShaderCode& out, u32 texgens);
