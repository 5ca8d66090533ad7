// The geometry shaders, which widen points and lines into quads, draw everything once for each eye
// in stereo, and outline primitives in wireframe.

#pragma once

#include <functional>
#include <string>

#include "Common/Register.h"
#include "VideoCommon/Gfx/PrimitiveType.h"
#include "VideoCommon/Shaders/ShaderCode.h"
#include "VideoCommon/Shaders/ShaderHostConfig.h"
#include "VideoCommon/Shaders/ShaderUid.h"

struct geometry_shader_uid_data : Register32
{
  constexpr u32 TexGenCount() const { return Bits<0, 4>(); }
  constexpr PrimitiveType GetPrimitive() const { return PrimitiveType(Bits<4, 2>()); }

  constexpr void SetTexGenCount(u32 count) { SetBits<0, 4>(count); }
  constexpr void SetPrimitive(PrimitiveType primitive) { SetBits<4, 2>(primitive); }

  // Whether, under the active video configuration, the draw needs no geometry shader at all.
  bool IsPassthrough() const;
  std::string Describe() const;
};

static_assert(sizeof(geometry_shader_uid_data) == 4);

using GeometryShaderUid = ShaderUid<geometry_shader_uid_data>;

GeometryShaderUid GetGeometryShaderUid(PrimitiveType primitive);
void EnumerateGeometryShaderUids(const std::function<void(const GeometryShaderUid&)>& callback);

// The text is HLSL for Direct3D.
ShaderCode GenerateGeometryShaderCode(APIType api, ShaderHostConfig host,
                                      const geometry_shader_uid_data& uid);
