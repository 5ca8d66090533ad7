// Compiles GLSL into SPIR-V with glslang. Any thread may call in. A shader that does not compile is
// written to the dump folder, and an alert names the file.

#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "Common/CommonTypes.h"
#include "VideoCommon/BackendInfo.h"

namespace VideoCommon
{
class ShaderIncluder;
}  // namespace VideoCommon

namespace SPIRV
{
using CodeVector = std::vector<u32>;

enum class Version : u32
{
  V1_0 = 0x10000,
  V1_3 = 0x10300,
};

// Without an includer, every include directive is an error.
std::optional<CodeVector> CompileVertexShader(std::string_view source, APIType api, Version version,
                                              VideoCommon::ShaderIncluder* includer = nullptr);
std::optional<CodeVector> CompileGeometryShader(std::string_view source, APIType api,
                                                Version version,
                                                VideoCommon::ShaderIncluder* includer = nullptr);
std::optional<CodeVector> CompileFragmentShader(std::string_view source, APIType api,
                                                Version version,
                                                VideoCommon::ShaderIncluder* includer = nullptr);
std::optional<CodeVector> CompileComputeShader(std::string_view source, APIType api,
                                               Version version,
                                               VideoCommon::ShaderIncluder* includer = nullptr);
}  // namespace SPIRV
