// Where a copy shows up in a texture or external framebuffer that shares guest memory with it.

#pragma once

#include <optional>

#include "Common/Rect.h"

struct TCacheEntry;

// In native texels, and of one size.
struct Placement
{
  Common::Rect source;
  Common::Rect destination;
};

// Both entries have the same stride. There is no placement if they share no texel.
std::optional<Placement> PlaceInTexture(const TCacheEntry& target, const TCacheEntry& copy);
std::optional<Placement> PlaceInXFB(const TCacheEntry& target, const TCacheEntry& copy);
