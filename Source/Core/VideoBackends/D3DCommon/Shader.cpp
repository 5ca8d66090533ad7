/*
 * Turns shader source into Direct3D bytecode and wraps that bytecode with its stage. CompileShader
 * has the source translated to HLSL, picks the profile for the feature level and gives both to
 * d3d_compile; the result is a plain byte vector from which a Shader can be built. When the
 * compiler refuses the HLSL, a report with the HLSL, the errors and, where there is SPIR-V, its
 * disassembly goes to a file, and an alert names that file.
 */
#include "VideoBackends/D3DCommon/Shader.h"

#include <atomic>
#include <sstream>

#include <fmt/format.h>
#include <glslang/SPIRV/disassemble.h>
#include <wrl/client.h>

#include "Common/Alert.h"
#include "Common/FileUtil.h"
#include "Common/Host/ErrorTextWindows.h"
#include "Common/Logging/Log.h"
#include "Common/Version.h"
#include "VideoBackends/D3DCommon/D3DCommon.h"
#include "VideoCommon/VideoBackendBase.h"
#include "VideoCommon/VideoConfig.h"

namespace D3DCommon
{
namespace
{
// The view points into the blob's own memory, so it holds only while the caller keeps the blob. A
// null blob gives an empty view, which CompileShader reads as no messages.
std::string_view BlobText(ID3DBlob* blob)
{
  if (!blob)
    return {};
  return {static_cast<const char*>(blob->GetBufferPointer()), blob->GetBufferSize()};
}

void ReportBadShader(std::string_view hlsl, std::string_view target, ShaderStage stage,
                     std::string_view source, VideoCommon::ShaderIncluder* includer, HRESULT hr,
                     std::string_view errors)
{
  // Shaders are compiled on several threads at once.
  static std::atomic<s32> s_failure_counter = 0;

  std::string text = fmt::format("{}\n{}\nCorvane Version: {}\nVideo Backend: {}", hlsl, errors,
                                 GetProductVersionString(),
                                 g_video_backend ? g_video_backend->GetDisplayName() : "");
  // CompileShader has only the HLSL at hand, so the source is translated again for the report. A
  // geometry shader gives nothing here, and its report ends with the header lines above.
  if (const std::optional<SPIRV::CodeVector> spirv = GetSpirv(stage, source, includer))
  {
    std::ostringstream disassembly;
    spv::Disassemble(disassembly, *spirv);
    text += fmt::format("\nOriginal Source: \n{}\nSPIRV: \n{}", source, disassembly.str());
  }

  const std::string path = MakeBadShaderDumpFilename(target, s_failure_counter++);
  File::CreateFullPath(path);
  File::WriteFileAtomically(path, text);
  ALERT_WARNING("Failed to compile {}: {}\nDebug info ({}):\n{}", path, HResultText{hr}, target,
                errors);
}
}  // namespace

Shader::Shader(ShaderStage stage, BinaryData bytecode)
    : AbstractShader(stage), m_bytecode(std::move(bytecode))
{
}

Shader::~Shader() = default;

std::optional<Shader::BinaryData> Shader::CompileShader(FeatureLevel feature_level,
                                                        ShaderStage stage, std::string_view source,
                                                        VideoCommon::ShaderIncluder* includer)
{
  const std::optional<std::string> hlsl = ConvertGLSLToHLSL(feature_level, stage, source, includer);
  if (!hlsl)
    return std::nullopt;

  // d3d_compile needs a null-terminated name, which a string_view does not promise, hence the
  // copy.
  const std::string target(GetCompileTarget(feature_level, stage));
  const UINT flags = g_active_video_config.EnableValidationLayer
                         ? D3DCOMPILE_DEBUG | D3DCOMPILE_SKIP_OPTIMIZATION
                         : D3DCOMPILE_OPTIMIZATION_LEVEL3 | D3DCOMPILE_SKIP_VALIDATION;
  static constexpr D3D_SHADER_MACRO MACROS[] = {{"API_D3D", "1"}, {nullptr, nullptr}};

  Microsoft::WRL::ComPtr<ID3DBlob> code;
  Microsoft::WRL::ComPtr<ID3DBlob> errors;
  const HRESULT hr =
      d3d_compile(hlsl->data(), hlsl->size(), nullptr, MACROS, nullptr, "main", target.c_str(),
                  flags, 0, code.GetAddressOf(), errors.GetAddressOf());
  if (FAILED(hr) || !code)
  {
    ReportBadShader(*hlsl, target, stage, source, includer, hr, BlobText(errors.Get()));
    return std::nullopt;
  }

  // The compiler uses the same blob for warnings, so it can hold text after a success too.
  if (const std::string_view warnings = BlobText(errors.Get()); !warnings.empty())
    LOG_WARNING(Video, "{} compilation succeeded with warnings:\n{}", target, warnings);
  return CreateByteCode(code->GetBufferPointer(), code->GetBufferSize());
}

// Copies the bytes, so the result outlives the blob that they came from.
Shader::BinaryData Shader::CreateByteCode(const void* data, size_t length)
{
  const u8* const bytes = static_cast<const u8*>(data);
  return BinaryData(bytes, bytes + length);
}
}  // namespace D3DCommon
