// Colours are words of the form 0xRRGGBBAA.

#pragma once

#include "runtime/hardware.h"

// Packs four parts of 0 to 255 into a word; larger ones would spill into their neighbours, as RGBA
// does not mask them.
typedef u32 Color;

#define RGBA(r, g, b, a) ((Color)(r) << 24 | (Color)(g) << 16 | (Color)(b) << 8 | (Color)(a))
#define RGB(r, g, b) RGBA(r, g, b, 255)
#define BLACK RGB(0, 0, 0)
#define WHITE RGB(255, 255, 255)

typedef enum
{
  RED_PART,
  GREEN_PART,
  BLUE_PART,
  ALPHA_PART,
} ColorPart;

static inline u32 color_part(Color color, ColorPart part)
{
  // BLUE_PART is 2, so 0x11223344 is shifted by 8 and gives 0x33.
  return color >> (24 - 8 * part) & 0xFF;
}
