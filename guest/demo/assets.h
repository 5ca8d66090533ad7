// What the demo reads from its disc. make_assets.py paints it.

#pragma once

#include "runtime/gfx.h"

extern const Texture BRASS_TEXTURE;
extern const Texture FLOOR_TEXTURE;
extern const Texture FONT_TEXTURE;

// Ends the program when the file is missing or does not fit. Returns its size.
u32 load_file(const char* name, void* buffer, u32 capacity);

void load_textures(void);
