// Copies of the embedded framebuffer for the television: filtered, gamma-corrected, converted to
// YUYV and scaled vertically.

#pragma once

#include <span>

#include "Common/CommonTypes.h"
#include "Common/Rect.h"

namespace SW::SWEfb
{
// The source lies inside the EFB. Rows are `stride` bytes apart; those that do not fit are dropped.
void EncodeToXfb(std::span<u8> destination, u32 stride, const Common::Rect& source, float y_scale,
                 float gamma);
}  // namespace SW::SWEfb
