// How a vertex shader comes by its vertex: as attributes, or from a storage buffer when it must see
// a neighbour or serve every vertex format. Either way the rest of the shader finds the components
// under the same names: `rawpos`, `posmtx`, `rawnormal`, `rawcolor0`, `rawtex0` and so on.

#pragma once

#include "VideoCommon/Shaders/GX/VertexShaderUid.h"
#include "VideoCommon/Shaders/ShaderCode.h"
#include "VideoCommon/Shaders/ShaderHostConfig.h"

// Defines `corvane_fetch_vertex`, which `main` calls first, and with expansion
// `corvane_primitive_expand_data`.
void WriteVertexInput(ShaderCode& out, APIType api, const vertex_shader_uid_data& uid);

// Defines `FetchVertex`, which `main` calls first, `GetRawTexCoord`, and `Has` for the VB_HAS_
// flags.
void WriteUberVertexInput(ShaderCode& out, APIType api, ShaderHostConfig host);
