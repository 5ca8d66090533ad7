// Work that is mostly decisions: a script machine with indirect calls, and a search for a path.

#include "bench/workloads.h"

enum
{
  SCRIPT_LENGTH = 1024,
  SCRIPT_STEPS = 50000,
  MAP_SIDE = 96,
  MAP_CELLS = MAP_SIDE * MAP_SIDE,
  WALL = 0,
};

// Euclid's algorithm on both remainders modulo 1000. When b is a multiple of 1000 the loop is
// skipped and a % 1000 comes back, which may be 0.
static uint32_t greatest_divisor(uint32_t a, uint32_t b)
{
  a %= 1000;
  for (b %= 1000; b != 0;)
  {
    const uint32_t rest = a % b;
    a = b;
    b = rest;
  }
  return a;
}

static uint32_t clamp_damage(uint32_t a, uint32_t b)
{
  const int32_t damage = (int16_t)a - (int8_t)b;
  return damage < -100 ? 100 : damage > 9999 ? 9999 : (uint32_t)damage;
}

// The first argument shrinks below its value modulo 4 in both calls, so the recursion is at most
// three deep. For (2, 5) it takes (1, 6) = 7 ^ 18 = 21 and (1, 15) = 16 ^ 45 = 61, and returns 40.
static uint32_t count_nodes(uint32_t a, uint32_t b)
{
  return a % 4 == 0 ? b : count_nodes(a % 4 - 1, b + 1) ^ count_nodes(a % 4 / 2, b * 3);
}

// Scripts pick an entry by number, so the order is part of the digest.
static uint32_t (*const NATIVES[])(uint32_t, uint32_t) = {greatest_divisor, clamp_damage,
                                                          count_nodes, mix};

uint32_t scripting(uint32_t rounds)
{
  uint32_t script[SCRIPT_LENGTH];
  uint32_t seed = 2;
  for (uint32_t i = 0; i < SCRIPT_LENGTH; ++i)
    script[i] = next_random(&seed);

  uint32_t variables[16] = {0};
  uint32_t digest = 0;
  for (uint32_t step = 0, pc = 0; step < rounds * SCRIPT_STEPS; ++step)
  {
    // Bits 0 to 3 are the operation, 4 to 7 the target, 8 to 11 the source. next_random gives 24
    // bits, which leaves an operand of at most 4095 above them.
    const uint32_t code = script[pc++ % SCRIPT_LENGTH];
    uint32_t* const target = &variables[code >> 4 & 15];
    const uint32_t source = variables[code >> 8 & 15];
    // clang-format off
    switch (code & 15)
    {
    case 0:  *target = code ^ step; break;
    case 1:  *target += source; break;
    case 2:  *target -= source; break;
    case 3:  *target *= source | 1; break;
    case 4:  *target ^= source >> 3; break;
    case 5:  *target = *target << 5 | source >> 27; break;
    case 6:  *target = (int32_t)*target < (int32_t)source; break;
    // The divisor is 1 to 256, never zero.
    case 7:  *target /= (source & 0xFF) + 1; break;
    case 8:  pc += *target < source ? code >> 12 : 0; break;
    case 9:  pc += source & 1 ? 3 : 0; break;
    case 10: digest = mix(digest, source); break;
    case 11:
    case 12: *target = NATIVES[code >> 12 & 3](*target, source); break;
    default: *target += code >> 12; break;
    }
    // clang-format on
  }
  return digest;
}

// A binary heap of cost << 16 | cell.
static uint32_t heap[MAP_CELLS * 4];
static uint32_t heap_size;

static void push(uint32_t entry)
{
  uint32_t at = heap_size++;
  for (; at > 0 && heap[(at - 1) / 2] > entry; at = (at - 1) / 2)
    heap[at] = heap[(at - 1) / 2];
  heap[at] = entry;
}

// Needs a heap that is not empty. The last entry sinks from the root until no child is smaller.
static uint32_t pop(void)
{
  const uint32_t cheapest = heap[0];
  const uint32_t last = heap[--heap_size];
  uint32_t at = 0;
  for (uint32_t child = 1; child < heap_size; at = child, child = 2 * at + 1)
  {
    if (child + 1 < heap_size && heap[child + 1] < heap[child])
      ++child;
    if (last <= heap[child])
      break;
    heap[at] = heap[child];
  }
  heap[at] = last;
  return cheapest;
}

uint32_t pathfinding(uint32_t rounds)
{
  static const int STEPS[] = {-1, 1, -MAP_SIDE, MAP_SIDE};
  static uint8_t terrain[MAP_CELLS];
  static uint16_t costs[MAP_CELLS];
  uint32_t seed = 3;
  uint32_t digest = 0;
  while (rounds-- > 0)
  {
    for (uint32_t cell = 0; cell < MAP_CELLS; ++cell)
    {
      // The right column stays open: a step to the right from it lands in the next row's first
      // column, which is a wall. So no step leaves the map.
      const int is_border = cell % MAP_SIDE == 0 || cell < MAP_SIDE || cell >= MAP_CELLS - MAP_SIDE;
      terrain[cell] = is_border ? WALL : next_random(&seed) % 8;
      costs[cell] = 0xFFFF;
    }

    for (push(MAP_CELLS / 2 + MAP_SIDE / 2); heap_size > 0;)
    {
      const uint32_t entry = pop();
      // Equal costs come out by the lower cell number, so the order is the same everywhere.
      digest = mix(digest, entry);
      for (int i = 0; i < 4; ++i)
      {
        const uint32_t next = (entry & 0xFFFF) + STEPS[i];
        // At most 8930 cells are open and each costs at most 7, so a path stays under 62511 and
        // fits its 16 bits.
        const uint32_t cost = (entry >> 16) + terrain[next];
        if (terrain[next] == WALL || cost >= costs[next])
          continue;
        costs[next] = (uint16_t)cost;
        push(cost << 16 | next);
      }
    }
  }
  return digest;
}
