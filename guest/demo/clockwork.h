// The train of gears that stands in the middle of the valley.

#pragma once

#include "runtime/gfx.h"

void clockwork_init(void);

// `view` may mirror the world, which `mirrored` has to say.
void clockwork_draw(Matrix view, u32 frame, bool mirrored);
