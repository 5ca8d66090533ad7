/*
 * Computes with vectors and three-row matrices, passing them by value and keeping no state. The
 * rotations rest on the series in sine, while vector_normalize and the camera matrix rest on
 * square_root. A matrix leaves out its fourth row, which is taken as (0, 0, 0, 1).
 */
#include "runtime/math.h"

float sine(float angle)
{
  // Rounds to the nearest half turn, adding the half with the angle's sign because the cast cuts
  // towards zero. An angle of 4 gives 1 half turn and x = 0.858, and the odd count flips the sign:
  // -0.757.
  const int half_turns = (int)(angle / PI + (angle < 0 ? -0.5f : 0.5f));
  const float x = angle - half_turns * PI;

  // The Taylor series up to the eleventh power, from the innermost term out: the divisors are 110,
  // 72, 42, 20 and 6.
  float series = 1;
  for (int n = 11; n > 1; n -= 2)
    series = 1 - series * x * x / (n * (n - 1));
  // For negative odd counts the remainder is -1, which still counts as true.
  return half_turns % 2 ? -x * series : x * series;
}

float cosine(float angle)
{
  return sine(angle + PI / 2);
}

// The processor has only an estimate of the reciprocal root, which Newton's method refines.
float square_root(float value)
{
  if (value <= 0)
    return 0;

  double reciprocal;
  __asm__("frsqrte %0, %1" : "=f"(reciprocal) : "f"((double)value));
  // For a value of 4, an estimate of 0.48 becomes 0.4988 after one step, close to 0.5. Multiplying
  // by the value then turns the reciprocal root into the root, 2.
  for (int step = 0; step < 3; ++step)
    reciprocal *= 1.5 - 0.5 * value * reciprocal * reciprocal;
  return value * reciprocal;
}

Vector vector_add(Vector a, Vector b)
{
  return (Vector){a.x + b.x, a.y + b.y, a.z + b.z};
}

Vector vector_subtract(Vector a, Vector b)
{
  return (Vector){a.x - b.x, a.y - b.y, a.z - b.z};
}

Vector vector_scale(Vector v, float factor)
{
  return (Vector){v.x * factor, v.y * factor, v.z * factor};
}

float vector_dot(Vector a, Vector b)
{
  return a.x * b.x + a.y * b.y + a.z * b.z;
}

Vector vector_cross(Vector a, Vector b)
{
  return (Vector){a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

Vector vector_normalize(Vector v)
{
  // The vector must have some length, as the root of zero is 0 and cannot be divided by.
  return vector_scale(v, 1 / square_root(vector_dot(v, v)));
}

Matrix matrix_identity(void)
{
  return matrix_scale(1, 1, 1);
}

Matrix matrix_translation(float x, float y, float z)
{
  return (Matrix){{{1, 0, 0, x}, {0, 1, 0, y}, {0, 0, 1, z}}};
}

Matrix matrix_scale(float x, float y, float z)
{
  return (Matrix){{{x, 0, 0, 0}, {0, y, 0, 0}, {0, 0, z, 0}}};
}

// Turns one axis towards another.
static Matrix rotation(int from, int towards, float angle)
{
  Matrix matrix = matrix_identity();
  // The third axis and the translation stay as in the identity. From 0 towards 1, a quarter turn
  // takes (1, 0, 0) to (0, 1, 0).
  matrix.rows[from][from] = matrix.rows[towards][towards] = cosine(angle);
  matrix.rows[towards][from] = sine(angle);
  matrix.rows[from][towards] = -matrix.rows[towards][from];
  return matrix;
}

Matrix matrix_rotation_x(float angle)
{
  return rotation(1, 2, angle);
}

Matrix matrix_rotation_y(float angle)
{
  // From z to x, not x to z, keeps the cyclic order of the other two, so all three turn in the
  // same sense.
  return rotation(2, 0, angle);
}

Matrix matrix_rotation_z(float angle)
{
  return rotation(0, 1, angle);
}

Matrix matrix_look_at(Vector eye, Vector target, Vector up)
{
  // `up` must not be parallel to the line of sight, or the cross product for `right` vanishes.
  // `top` needs no normalizing, being the product of two perpendicular unit vectors.
  const Vector back = vector_normalize(vector_subtract(eye, target));
  const Vector right = vector_normalize(vector_cross(up, back));
  const Vector top = vector_cross(back, right);
  return (Matrix){{{right.x, right.y, right.z, -vector_dot(right, eye)},
                   {top.x, top.y, top.z, -vector_dot(top, eye)},
                   {back.x, back.y, back.z, -vector_dot(back, eye)}}};
}

Matrix matrix_multiply(Matrix outer, Matrix inner)
{
  Matrix product;
  for (int row = 0; row < 3; ++row)
  {
    const float* const weights = outer.rows[row];
    for (int column = 0; column < 4; ++column)
    {
      product.rows[row][column] = weights[0] * inner.rows[0][column] +
                                  weights[1] * inner.rows[1][column] +
                                  weights[2] * inner.rows[2][column];
    }
    // Only the last column meets the 1 in the inner matrix's implied row. Doubling and then adding
    // 1, after a shift by 5, gives 2 * 5 + 1 = 11.
    product.rows[row][3] += weights[3];
  }
  return product;
}

static float apply_row(const float row[4], Vector point)
{
  return row[0] * point.x + row[1] * point.y + row[2] * point.z + row[3];
}

Vector matrix_apply(Matrix matrix, Vector point)
{
  return (Vector){apply_row(matrix.rows[0], point), apply_row(matrix.rows[1], point),
                  apply_row(matrix.rows[2], point)};
}
