// The game's main executable as it is on the disc. Some games keep variables in the zero words
// between their functions, and the image tells a change to those from a change to code.

#pragma once

#include <span>
#include <vector>

#include "Common/CommonTypes.h"

// Hands over the bytes of the DOL, before the boot. It replaces the previous image.
void SetStaticRecompBootImage(std::vector<u8> dol);

// Whether the image has all of these bytes at `address`, except in words that it leaves zero.
bool DiffersFromBootImageInDataOnly(u32 address, std::span<const u8> bytes);
