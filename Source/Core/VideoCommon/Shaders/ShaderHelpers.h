// Pieces of shader text that generators of every kind use.

#pragma once

#include <string_view>

#include "VideoCommon/BackendInfo.h"
#include "VideoCommon/Shaders/ShaderCode.h"
#include "VideoCommon/Shaders/ShaderHostConfig.h"

// What stands before a varying, so that multisampling interpolates it inside the primitive.
std::string_view InterpolationQualifier(bool msaa, bool ssaa, bool in_interface_block = false,
                                        bool is_input = false);

// Defines `bitfieldExtract` where the host lacks it.
void WriteBitfieldExtractFunctions(ShaderCode& out, ShaderHostConfig host);
// Defines `corvane_isnan`.
void WriteIsNanFunction(ShaderCode& out, APIType api);
