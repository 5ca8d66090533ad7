// The scene: a clockwork on a polished floor, between mountains at dusk.

#pragma once

#include "runtime/hardware.h"

// The camera circles the clockwork.
typedef struct
{
  float bearing;
  float height;
} Camera;

void valley_draw(Camera camera, u32 frame);
