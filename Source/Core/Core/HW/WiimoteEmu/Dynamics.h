// The motion of a simulated remote, stepped once an update. The user's swing, tilt, pointer and
// shake inputs are targets that the motion approaches with limited jerk or acceleration, so that
// the accelerometer sees plausible curves. Units are metres, seconds and radians; the remote's y
// axis points at the screen and z up.

#pragma once

#include <array>

#include "Common/CommonTypes.h"
#include "Common/KeptResult.h"
#include "Common/Math/Matrix.h"
#include "Common/Math/Quaternion.h"
#include "Common/Math/Vector.h"
#include "InputCommon/ControllerEmu/ControlGroup.h"

namespace ControllerEmu
{
class Cursor;
class IMUAccelerometer;
class IMUCursor;
class IMUGyroscope;
class Shake;
class Swing;
class Tilt;
}  // namespace ControllerEmu

namespace WiimoteEmu
{
constexpr float UPDATE_STEP = 0.005f;
constexpr float GRAVITY = 9.80665f;
constexpr u16 ACCEL_ZERO_G = 512;
constexpr u16 ACCEL_ONE_G = 616;

struct LinearMotion
{
  Vec3f position;
  Vec3f velocity;
  Vec3f acceleration;
};
static_assert(sizeof(LinearMotion) == 36);

struct AngularMotion
{
  Vec3f angle;
  Vec3f angular_velocity;
};
static_assert(sizeof(AngularMotion) == 24);

struct BodyMotion
{
  LinearMotion linear;
  AngularMotion angular;
};
static_assert(sizeof(BodyMotion) == 60);

struct PointerAttitude
{
  Quaternionf rotation = Quaternionf::Identity();
  float recentered_pitch = 0;
};

struct AccelCounts
{
  u16 x;
  u16 y;
  u16 z;
};

void StepAngleTowards(AngularMotion& state, const Vec3f& target, float max_acceleration, float dt);
void StepPositionTowards(LinearMotion& state, const Vec3f& target, const Vec3f& max_jerk, float dt);
// The signed distance that a motion covers before it comes to rest under the jerk limit.
double BrakingDistance(double velocity, double acceleration, double max_jerk);

void SimulateSwing(BodyMotion& state, const ControllerEmu::Swing& group, float dt);
void SimulateTilt(AngularMotion& state, const ControllerEmu::Tilt& group, float dt);
void SimulatePoint(BodyMotion& state, ControllerEmu::Cursor& group,
                   const ControllerEmu::InputOverrideFunction& override_function, float dt);
void SimulateShake(LinearMotion& state, const ControllerEmu::Shake& group, float dt);
void SimulatePointerAttitude(PointerAttitude& attitude, const ControllerEmu::IMUCursor& cursor,
                             const ControllerEmu::IMUAccelerometer& accelerometer,
                             ControllerEmu::IMUGyroscope& gyroscope, float dt);

AccelCounts ToAccelCounts(const Vec3f& acceleration, u16 zero_g, u16 one_g);

// RotateZ(z) × RotateY(y) × RotateX(x).
Matrix3x3 EulerMatrix(const Vec3f& angles);

// The product of the rotations by COUNT sets of Euler angles, in their order, worked out again only
// when an angle has changed: a body at rest keeps its angles from one update to the next.
template <std::size_t COUNT>
class EulerRotation
{
public:
  const Matrix3x3& Of(const std::array<Vec3f, COUNT>& angles)
  {
    return m_kept.Of(angles, [](const std::array<Vec3f, COUNT>& sets) {
      Matrix3x3 matrix = EulerMatrix(sets[0]);
      for (std::size_t i = 1; i < COUNT; ++i)
        matrix = matrix * EulerMatrix(sets[i]);
      return matrix;
    });
  }

private:
  Common::KeptResult<std::array<Vec3f, COUNT>, Matrix3x3> m_kept;
};

Quaternionf GyroRotation(const Vec3f& rotation);
// Turns the rotation by a share of the way towards the one that the accelerometer's gravity shows.
Quaternionf BlendWithGravity(const Quaternionf& rotation, const Vec3f& acceleration, float weight,
                             const Vec3f& normal);
float PitchOf(const Quaternionf& rotation);
float RollOf(const Quaternionf& rotation);
float YawOf(const Quaternionf& rotation);
}  // namespace WiimoteEmu
