// Turns the guest's rasterisation state into the host's: scissor and viewport, clears, and changes
// of the embedded framebuffer's format.

#pragma once

#include "Common/Rect.h"
#include "VideoCommon/Registers/Scissor.h"

namespace BPFunctions
{
// Have the vertex manager rebuild a render state at its next draw.
void SetGenerationMode();
void SetDepthMode();
void SetBlendMode();

// Applies the scissor registers and the transform unit's viewport to the graphics device.
void SetScissorAndViewport();

// Clears with the copy unit's clear values, under the pixel engine's update masks. False if those
// leave nothing to clear.
bool ClearScreen(const Common::Rect& rect);

// Reinterprets the framebuffer's bits if the pixel format differs from the previous one.
void OnPixelFormatChange();
}  // namespace BPFunctions
