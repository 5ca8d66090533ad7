// The image of the GPU's own texture memory (TMEM), which holds palettes and preloaded textures.

#pragma once

#include <array>

#include "Common/CommonTypes.h"

constexpr u32 TMEM_SIZE = 0x10'0000;

// Belongs to the thread that executes GPU commands.
alignas(16) extern std::array<u8, TMEM_SIZE> texMem;
