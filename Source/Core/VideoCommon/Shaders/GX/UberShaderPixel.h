// The pixel uber shaders, which read the pixel pipeline's registers at run time. They are slower
// than the specialised ones, but 108 of them cover every state and can be compiled in advance.

#pragma once

#include <functional>
#include <string>

#include "Common/Register.h"
#include "VideoCommon/Shaders/ShaderCode.h"
#include "VideoCommon/Shaders/ShaderHostConfig.h"
#include "VideoCommon/Shaders/ShaderUid.h"

namespace UberShader
{
struct pixel_ubershader_uid_data : Register32
{
  constexpr u32 TexGenCount() const { return Bits<0, 4>(); }
  constexpr bool EarlyDepth() const { return Bit<4>(); }
  constexpr bool PerPixelDepth() const { return Bit<5>(); }
  constexpr bool UintOutput() const { return Bit<6>(); }
  constexpr bool NoDualSource() const { return Bit<7>(); }

  constexpr void SetTexGenCount(u32 count) { SetBits<0, 4>(count); }
  constexpr void SetEarlyDepth(bool enable) { SetBit<4>(enable); }
  constexpr void SetPerPixelDepth(bool enable) { SetBit<5>(enable); }
  constexpr void SetUintOutput(bool enable) { SetBit<6>(enable); }
  constexpr void SetNoDualSource(bool enable) { SetBit<7>(enable); }

  std::string Describe() const;
};

static_assert(sizeof(pixel_ubershader_uid_data) == 4);

using PixelShaderUid = ShaderUid<pixel_ubershader_uid_data>;

PixelShaderUid GetPixelUberShaderUid();
void EnumeratePixelUberShaderUids(const std::function<void(const PixelShaderUid&)>& callback);
// Settles the bits that depend on the host, so that equal programs share one uid.
void ClearUnusedPixelUberShaderUidBits(APIType api, ShaderHostConfig host, PixelShaderUid& uid);

ShaderCode GenPixelShader(APIType api, ShaderHostConfig host, const pixel_ubershader_uid_data& uid);
}  // namespace UberShader
