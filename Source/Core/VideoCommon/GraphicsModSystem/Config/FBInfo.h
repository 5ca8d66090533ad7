// The key under which graphics mods name an EFB or XFB copy: its size and guest texture format.

#pragma once

#include "Common/CommonTypes.h"

// Its three fields are hashed in this order.
struct FBInfo
{
  u32 height = 0;
  u32 width = 0;
  // A guest texture format number; 15 for a copy to the external framebuffer.
  u32 texture_format = 0;

  bool operator==(const FBInfo&) const = default;
};
