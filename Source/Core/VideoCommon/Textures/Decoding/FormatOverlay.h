// A debugging aid that shows on each texture which format it came from.

#pragma once

#include <span>

#include "Common/CommonTypes.h"
#include "VideoCommon/Textures/TextureFormat.h"

// Stamps the format's name, dark on light, into the corner or the middle of a decoded image.
void DrawFormatOverlay(std::span<u8> image, u32 width, u32 height, TextureFormat format,
                       bool centered);
