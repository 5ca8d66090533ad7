// Vectors, the affine matrices that the GPU works with, and the functions behind them. Angles are
// in radians.

#pragma once

#define PI 3.14159265f

typedef struct
{
  float x, y, z;
} Vector;

// Acts on a column (x, y, z, 1).
typedef struct
{
  float rows[3][4];
} Matrix;

float sine(float angle);
float cosine(float angle);
float square_root(float value);

Vector vector_add(Vector a, Vector b);
Vector vector_subtract(Vector a, Vector b);
Vector vector_scale(Vector v, float factor);
float vector_dot(Vector a, Vector b);
Vector vector_cross(Vector a, Vector b);
Vector vector_normalize(Vector v);

Matrix matrix_identity(void);
Matrix matrix_translation(float x, float y, float z);
Matrix matrix_scale(float x, float y, float z);
Matrix matrix_rotation_x(float angle);
Matrix matrix_rotation_y(float angle);
Matrix matrix_rotation_z(float angle);
// From the world to the view of a camera, which looks down its negative z axis.
Matrix matrix_look_at(Vector eye, Vector target, Vector up);
// First `inner`, then `outer`.
Matrix matrix_multiply(Matrix outer, Matrix inner);
Vector matrix_apply(Matrix matrix, Vector point);
