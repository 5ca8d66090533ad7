// Work that waits for memory: a walk over objects that lie scattered through four megabytes.

#include "bench/workloads.h"

enum
{
  OBJECTS = 64 << 10,
  DRAW_SLOTS = 16 << 10,
};

typedef struct
{
  int32_t position[3];
  int16_t velocity[3];
  uint8_t age;
  uint8_t material;
} Body;

typedef struct
{
  uint32_t next;
  Body body;
  uint32_t unused[10];
} Object;

static Object objects[OBJECTS];
static Body draw_list[DRAW_SLOTS];

uint32_t scene_walk(uint32_t rounds)
{
  uint32_t seed = 4;
  for (uint32_t i = 0; i < OBJECTS; ++i)
  {
    // This step visits every object once before it comes round.
    objects[i].next = (i * 20021 + 7) % OBJECTS;
    const uint32_t bits = next_random(&seed);
    objects[i].body = (Body){.velocity = {(int16_t)bits, (int8_t)(bits >> 16), -3}};
  }

  uint32_t digest = 0;
  for (uint32_t step = 0, index = 0; step < rounds * OBJECTS; ++step)
  {
    Body* const body = &objects[index].body;
    for (int axis = 0; axis < 3; ++axis)
      body->position[axis] += body->velocity[axis];
    body->material ^= ++body->age;

    Body* const slot = &draw_list[(uint32_t)body->position[0] % DRAW_SLOTS];
    *slot = *body;
    digest += (uint32_t)slot->position[1] + slot->material;
    index = objects[index].next;
  }
  return digest;
}
