/*
 * Packs the colour and alpha controls that `xfmem` holds at the time of the call into a lighting
 * uid.
 */
#include "VideoCommon/Shaders/GX/LightingUid.h"

#include "VideoCommon/Registers/XFMemory.h"

lighting_uid_data GetLightingShaderUid()
{
  lighting_uid_data uid;
  for (u32 channel = 0; channel < NUM_XF_COLOR_CHANNELS; ++channel)
  {
    uid.SetPart(lighting_uid_data::ColorOf(channel), xfmem.color_controls[channel]);
    uid.SetPart(lighting_uid_data::AlphaOf(channel), xfmem.alpha_controls[channel]);
  }
  return uid;
}
