// A host texture that stands for a range of guest memory.

#pragma once

#include <memory>
#include <string>
#include <unordered_set>

#include "Common/CommonTypes.h"
#include "VideoCommon/Gfx/AbstractTexture.h"

struct TCacheEntry
{
  std::unique_ptr<AbstractTexture> texture;
  // Never given to other contents.
  u64 id = 0;
  // While it is not zero the entry keeps its texture as it is.
  u32 lock_count = 0;
  // Links an EFB or XFB copy with the textures that it was copied into, both ways.
  std::unordered_set<TCacheEntry*> references;
  std::string texture_name;
};
