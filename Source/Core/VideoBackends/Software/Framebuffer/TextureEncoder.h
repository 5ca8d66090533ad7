// Copies of the embedded framebuffer in the guest's texture formats.

#pragma once

#include <span>

#include "VideoCommon/Textures/EFBCopy.h"

namespace SW::TextureEncoder
{
// Rows of blocks are `stride` bytes apart; blocks that do not fit are dropped. False if there is no
// such copy from that pixel format.
bool Encode(std::span<u8> destination, u32 stride, const EFBCopyToRAMUid& params,
            const EFBCopyRequest& request);
}  // namespace SW::TextureEncoder
