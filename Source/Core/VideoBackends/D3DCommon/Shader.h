// The shader object of both Direct3D back ends: a stage and its bytecode, which the shader cache
// stores and hands back.

#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "Common/CommonTypes.h"
#include "VideoBackends/D3DCommon/HlslTranslation.h"
#include "VideoCommon/Gfx/AbstractShader.h"

namespace D3DCommon
{
class Shader : public AbstractShader
{
public:
  using BinaryData = std::vector<u8>;

  Shader(ShaderStage stage, BinaryData bytecode);
  ~Shader() override;

  const BinaryData& GetByteCode() const { return m_bytecode; }
  std::vector<u8> GetBinary() const override { return m_bytecode; }

  // Empty after the compiler's own report.
  static std::optional<BinaryData> CompileShader(FeatureLevel feature_level, ShaderStage stage,
                                                 std::string_view source,
                                                 VideoCommon::ShaderIncluder* includer = nullptr);
  static BinaryData CreateByteCode(const void* data, size_t length);

protected:
  BinaryData m_bytecode;
};
}  // namespace D3DCommon
