// Capital letters, digits and punctuation over the scene.

#pragma once

#include "runtime/gfx.h"

void text_begin(void);

// Centred, with a shadow. The scale is the screen's pixels to one of the font's.
void text_draw(const char* text, u32 top, u32 scale, Color color);
