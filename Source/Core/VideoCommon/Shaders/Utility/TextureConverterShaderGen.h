// The programs that copy the EFB into a host texture, so that it looks as the guest's texture would
// after being encoded and decoded again.

#pragma once

#include <string>

#include "Common/Register.h"
#include "VideoCommon/BackendInfo.h"
#include "VideoCommon/Shaders/ShaderUid.h"
#include "VideoCommon/Textures/EFBCopy.h"

struct efb_copy_to_vram_uid_data
{
  // In the order of their bits.
  enum Flag : u32
  {
    efb_has_alpha,
    is_depth_copy,
    is_intensity,
    scale_by_half,
    all_copy_filter_coefs_needed,
    copy_filter_can_overflow,
    apply_gamma,
  };

  constexpr bool Has(Flag flag) const { return flags.BitsAt(flag, 1) != 0; }
  constexpr void Set(Flag flag, bool value) { flags.SetBitsAt(flag, 1, value); }

  std::string Describe() const;

  EFBCopyFormat dst_format = EFBCopyFormat::R4;
  Register32 flags;
};

using EFBCopyToVRAMUid = ShaderUid<efb_copy_to_vram_uid_data>;
static_assert(sizeof(EFBCopyToVRAMUid) == 8);

namespace TextureConverterShaderGen
{
// Also depends on the EFB's current pixel format.
EFBCopyToVRAMUid GetShaderUid(EFBCopyFormat format, bool depth, bool intensity, bool halves,
                              float gamma, const CopyFilterRows& filter);

std::string GenerateVertexShader(APIType api);
std::string GeneratePixelShader(const efb_copy_to_vram_uid_data& uid);
}  // namespace TextureConverterShaderGen
