// The vertex uber shaders, which read the transform unit's registers at run time. They are slower
// than the specialised ones, but nine of them cover every state and can be compiled in advance.

#pragma once

#include <functional>
#include <string>

#include "Common/Register.h"
#include "VideoCommon/Shaders/ShaderCode.h"
#include "VideoCommon/Shaders/ShaderHostConfig.h"
#include "VideoCommon/Shaders/ShaderUid.h"

namespace UberShader
{
struct vertex_ubershader_uid_data : Register32
{
  constexpr u32 TexGenCount() const { return Bits<0, 4>(); }
  constexpr void SetTexGenCount(u32 count) { SetBits<0, 4>(count); }

  std::string Describe() const;
};

static_assert(sizeof(vertex_ubershader_uid_data) == 4);

using VertexShaderUid = ShaderUid<vertex_ubershader_uid_data>;

VertexShaderUid GetVertexUberShaderUid();
void EnumerateVertexUberShaderUids(const std::function<void(const VertexShaderUid&)>& callback);

ShaderCode GenVertexShader(APIType api, ShaderHostConfig host,
                           const vertex_ubershader_uid_data& uid);
}  // namespace UberShader
