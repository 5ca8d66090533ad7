// How the two colour channels are lit, as a part of the vertex and the pixel shader uid.

#pragma once

#include "Common/Register.h"
#include "VideoCommon/Registers/XFLighting.h"

// A channel's colour and its alpha are lit separately. The four parts are numbered colour 0,
// colour 1, alpha 0, alpha 1.
struct lighting_uid_data
{
  static constexpr u32 ColorOf(u32 channel) { return channel; }
  static constexpr u32 AlphaOf(u32 channel) { return NUM_XF_COLOR_CHANNELS + channel; }

  constexpr ColorSource MaterialSource(u32 part) const
  {
    return ColorSource(modes.BitsAt(part, 1));
  }
  constexpr bool IsLit(u32 part) const { return modes.BitsAt(4 + part, 1) != 0; }
  constexpr ColorSource AmbientSource(u32 part) const
  {
    return ColorSource(modes.BitsAt(8 + part, 1));
  }
  constexpr DiffuseFunc Diffuse(u32 part) const
  {
    return DiffuseFunc(modes.BitsAt(12 + part * 2, 2));
  }
  constexpr AttenuationFunc Attenuation(u32 part) const
  {
    return AttenuationFunc(modes.BitsAt(20 + part * 2, 2));
  }
  constexpr bool UsesLight(u32 part, u32 light) const
  {
    return light_mask.BitsAt(part * NUM_XF_LIGHTS + light, 1) != 0;
  }

  constexpr void SetPart(u32 part, LightingControl control)
  {
    modes.SetBitsAt(part, 1, control.MaterialSource());
    if (!control.LightingEnabled())
      return;
    modes.SetBitsAt(4 + part, 1, true);
    modes.SetBitsAt(8 + part, 1, control.AmbientSource());
    modes.SetBitsAt(12 + part * 2, 2, control.GetDiffuseFunc());
    modes.SetBitsAt(20 + part * 2, 2, control.GetAttenuationFunc());
    light_mask.SetBitsAt(part * NUM_XF_LIGHTS, NUM_XF_LIGHTS, control.LightMask());
  }

  Register32 modes;
  Register32 light_mask;
};

static_assert(sizeof(lighting_uid_data) == 8);

// From the transform unit's registers.
lighting_uid_data GetLightingShaderUid();
