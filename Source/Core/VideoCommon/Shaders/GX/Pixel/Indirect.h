// Indirect texturing in specialised shaders: how a TEV stage comes by its texture coordinate.

#pragma once

#include "VideoCommon/Shaders/GX/PixelShaderUid.h"
#include "VideoCommon/Shaders/ShaderCode.h"

// Converts the coordinates of `frag_input` to fixed point and samples the indirect stages in use.
void WriteIndirectLookups(ShaderCode& out, const pixel_shader_uid_data& uid);
// Updates `tevcoord` and `alphabump`.
void WriteStageCoordinate(ShaderCode& out, const pixel_shader_uid_data& uid,
                          const tev_stage_uid_data& stage);
