// Floating-point work: skinning a mesh in single precision, and integrating orbits in double.

#include "bench/workloads.h"

enum
{
  BONES = 32,
  VERTICES = 2048,
  FRAMES = 6,
  PLANETS = 16,
  ORBIT_STEPS = 150,
};

typedef struct
{
  float rows[3][4];
} Matrix;

typedef struct
{
  float position[3];
  float weight;
  uint8_t bones[2];
} Vertex;

// Steps of a thousandth from -1 to 1: a remainder of 0 gives -1, 1000 gives 0 and 2000 gives 1.
static float random_unit(uint32_t* seed)
{
  return (float)(int32_t)(next_random(seed) % 2001) / 1000.0f - 1.0f;
}

// Puts the exact bits into the digest, so a difference in the last place of a result shows.
static uint32_t float_bits(float value)
{
  const union
  {
    float value;
    uint32_t bits;
  } both = {value};
  return both.bits;
}

static float transform(const float* row, const float* point)
{
  return row[0] * point[0] + row[1] * point[1] + row[2] * point[2] + row[3];
}

// Rotates about the z axis. 0.96 and 0.28 are a cosine and sine whose squares add up to 1, so the
// pose keeps its size over many frames. Both old values are read first because each new row needs
// the two.
static void turn(Matrix* matrix)
{
  for (int column = 0; column < 4; ++column)
  {
    const float x = matrix->rows[0][column];
    const float y = matrix->rows[1][column];
    matrix->rows[0][column] = 0.96f * x - 0.28f * y;
    matrix->rows[1][column] = 0.28f * x + 0.96f * y;
  }
}

uint32_t skinning(uint32_t rounds)
{
  static Vertex mesh[VERTICES];
  Matrix pose[BONES];
  uint32_t seed = 5;
  // Counts through all floats of all matrices: i = 17 is pose[1].rows[1][1].
  for (int i = 0; i < BONES * 12; ++i)
    pose[i / 12].rows[i / 4 % 3][i % 4] = random_unit(&seed);
  for (Vertex* vertex = mesh; vertex < mesh + VERTICES; ++vertex)
  {
    for (int axis = 0; axis < 3; ++axis)
      vertex->position[axis] = random_unit(&seed);
    vertex->weight = random_unit(&seed) * 0.5f + 0.5f;
    vertex->bones[0] = next_random(&seed) % BONES;
    vertex->bones[1] = next_random(&seed) % BONES;
  }

  uint32_t digest = 0;
  for (uint32_t frame = 0; frame < rounds * FRAMES; ++frame)
  {
    for (int bone = 0; bone < BONES; ++bone)
      turn(&pose[bone]);
    for (const Vertex* vertex = mesh; vertex < mesh + VERTICES; ++vertex)
    {
      float skinned[3];
      for (int axis = 0; axis < 3; ++axis)
      {
        const float first = transform(pose[vertex->bones[0]].rows[axis], vertex->position);
        const float second = transform(pose[vertex->bones[1]].rows[axis], vertex->position);
        // A weight of 1 follows the first bone alone, 0 the second.
        skinned[axis] = second + vertex->weight * (first - second);
      }
      // The third row is never turned and its entries lie within 1, so the depth stays within
      // about 4 and the divisor between about 4 and 12.
      const float scale = 320.0f / (skinned[2] + 8.0f);
      digest =
          mix(digest, float_bits(skinned[0] * scale) + (uint32_t)(int32_t)(skinned[1] * scale));
    }
  }
  return digest;
}

// The console has no square root, so this is Newton's method from a rough start.
static double inverse_root(double value)
{
  // The start is never above the true root and is exact for 1. For 0.25 it is 1.6, and the steps
  // go to 1.888, then 1.991, towards 2.
  double estimate = 2.0 / (1.0 + value);
  for (int i = 0; i < 4; ++i)
    estimate *= 1.5 - 0.5 * value * estimate * estimate;
  return estimate;
}

typedef struct
{
  double position[3];
  double velocity[3];
} Planet;

static void attract(Planet* first, Planet* second)
{
  double offset[3];
  // Starting above zero keeps the pull finite when two planets meet.
  double distance_squared = 0.25;
  for (int axis = 0; axis < 3; ++axis)
  {
    offset[axis] = second->position[axis] - first->position[axis];
    distance_squared += offset[axis] * offset[axis];
  }

  const double inverse = inverse_root(distance_squared);
  // One factor turns the offset into a direction, the other two make the pull fall with the square
  // of the distance.
  const double pull = 0.001 * inverse * inverse * inverse;
  for (int axis = 0; axis < 3; ++axis)
  {
    first->velocity[axis] += offset[axis] * pull;
    second->velocity[axis] -= offset[axis] * pull;
  }
}

uint32_t orbits(uint32_t rounds)
{
  Planet planets[PLANETS] = {0};
  uint32_t seed = 6;
  for (int i = 0; i < PLANETS * 3; ++i)
    planets[i / 3].position[i % 3] = random_unit(&seed);

  uint32_t digest = 0;
  for (uint32_t step = 0; step < rounds * ORBIT_STEPS; ++step)
  {
    for (int i = 0; i < PLANETS; ++i)
    {
      for (int j = i + 1; j < PLANETS; ++j)
        attract(&planets[i], &planets[j]);
      // Planet i may move now: its pairs are all done and later pairs leave it out, so every pull
      // in a step comes from the same set of positions.
      for (int axis = 0; axis < 3; ++axis)
        planets[i].position[axis] += 0.01 * planets[i].velocity[axis];
    }
    digest = mix(digest, float_bits((float)planets[step % PLANETS].position[step % 3]));
  }
  return digest;
}
