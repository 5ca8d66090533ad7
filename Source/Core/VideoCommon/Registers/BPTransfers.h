// The BP registers whose write starts a transfer: out of the embedded framebuffer, or into texture
// memory. Each takes its parameters from the registers as they are now.

#pragma once

namespace Core
{
class System;
}

namespace BPTransfers
{
void CopyFromEFB(Core::System& system);
void PreloadTexture(Core::System& system);
void LoadPalette(Core::System& system);
}  // namespace BPTransfers
