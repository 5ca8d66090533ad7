// Spoked gears as display lists. They lie in the x-y plane, with a tooth on the x axis.

#pragma once

#include "runtime/gfx.h"

// Gears mesh when their centres are the sum of their pitch radii apart.
float gear_pitch_radius(u32 teeth);

// The format of the lists' vertices.
extern const VertexFormat GEAR_FORMAT;

DisplayList build_gear(u32 teeth, u32 spokes);
