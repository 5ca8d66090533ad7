// A music box and a bell, played by the DSP from two samples on the disc.

#pragma once

void music_start(void);
void music_ring_bell(void);
