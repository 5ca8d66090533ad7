// Judges generated shader text with glslang, behind a prefix like those of the back ends.

#pragma once

#include <map>
#include <string>
#include <vector>

#include "VideoCommon/BackendInfo.h"
#include "VideoCommon/Gfx/AbstractShader.h"

namespace Support
{
struct ShaderText
{
  ShaderStage stage;
  std::string text;
};

struct CompiledProgram
{
  // With the text of the stage at fault. Empty on success.
  std::string errors;
  // Of every member of every uniform block, used or not, under names like "VSBlock.cproj".
  std::map<std::string, int> uniform_offsets;
};

// Compiles and links the stages: by OpenGL's rules for that API, and by Vulkan's for the others.
CompiledProgram CompileGlsl(APIType api, const std::vector<ShaderText>& stages);
// Only on Linux: our glslang for Windows is built without this language.
CompiledProgram CompileHlsl(const ShaderText& shader);
}  // namespace Support
