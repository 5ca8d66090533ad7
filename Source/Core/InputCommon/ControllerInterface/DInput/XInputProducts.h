// Tells which of the controllers that DirectInput lists are better served by XInput.

#pragma once

#include <unordered_set>

#include "Common/CommonTypes.h"

namespace ciface::DInput
{
// As at the start of a product GUID: the product in the high half, the vendor in the low half.
std::unordered_set<u32> GetXInputProductIds();
}  // namespace ciface::DInput
