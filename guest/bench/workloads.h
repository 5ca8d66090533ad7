// Work of the kinds that games do. The same source runs on the console, under qemu-ppc and on the
// host, and gives the same digest on all three: it depends on no byte order and no library.

#pragma once

#include <stdint.h>

// Each name, with the rounds that make its benchmark. One round is enough for a test.
#define FOR_EACH_WORKLOAD(X)                                                                       \
  X(hashing, 64)                                                                                   \
  X(compression, 64)                                                                               \
  X(scripting, 64)                                                                                 \
  X(pathfinding, 64)                                                                               \
  X(scene_walk, 64)                                                                                \
  X(skinning, 64)                                                                                  \
  X(orbits, 64)

#ifdef __cplusplus
extern "C"
{
#endif

#define DECLARE_WORKLOAD(name, benchmark_rounds) uint32_t name(uint32_t rounds);
  FOR_EACH_WORKLOAD(DECLARE_WORKLOAD)
#undef DECLARE_WORKLOAD

#ifdef __cplusplus
}
#endif

static inline uint32_t next_random(uint32_t* state)
{
  *state = *state * 1664525 + 1013904223;
  return *state >> 8;
}

static inline uint32_t mix(uint32_t digest, uint32_t word)
{
  digest = (digest ^ word) * 0x9E3779B1;
  return digest ^ digest >> 15;
}
