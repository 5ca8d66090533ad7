/*
 * Steps the simulated motion of a remote and converts between its rotations and sensor readings.
 * The swing, tilt, pointer and shake functions turn an input group into a target and limits, then
 * hand the step to StepAngleTowards or StepPositionTowards, which work on each axis alone.
 * SimulatePointerAttitude instead integrates gyroscope input and corrects it with the
 * accelerometer. The motion lives in the state that the caller passes in, so that same state must
 * come back at the next step, and dt must be above zero.
 */
#include "Core/HW/WiimoteEmu/Dynamics.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "Core/Config/WiiSettings.h"
#include "InputCommon/ControlState.h"
#include "InputCommon/ControllerEmu/Groups/Gestures.h"
#include "InputCommon/ControllerEmu/Groups/Pointing.h"
#include "InputCommon/ControllerEmu/Groups/Sensors.h"

namespace WiimoteEmu
{
namespace
{
constexpr float PI = std::numbers::pi_v<float>;
constexpr float SNAP_DISTANCE = 0.0001f;
// How far the pointed remote stands from the sensor bar, and where a hidden pointer is parked.
constexpr float POINT_DISTANCE = 2;
constexpr float HIDDEN_POINT_Y = -1000;
constexpr float POINT_MAX_ACCELERATION = 8 * 2 * PI;

// -1, 0 or 1; 0 for NaN, so that a braking distance of 0 / 0 at rest keeps the state finite.
template <typename T>
T Sign(T value)
{
  return T((value > 0) - (value < 0));
}

float& Axis(Vec3f& vector, int axis)
{
  return axis == 0 ? vector.x : axis == 1 ? vector.y : vector.z;
}

float Axis(const Vec3f& vector, int axis)
{
  return axis == 0 ? vector.x : axis == 1 ? vector.y : vector.z;
}
}  // namespace

// Speeds up at full acceleration until the distance left is no more than the braking distance,
// then brakes at the same rate.
void StepAngleTowards(AngularMotion& state, const Vec3f& target, float max_acceleration, float dt)
{
  for (int i = 0; i < 3; ++i)
  {
    float& angle = Axis(state.angle, i);
    float& velocity = Axis(state.angular_velocity, i);
    const float goal = Axis(target, i);
    // At rest on the target nothing moves.
    if (angle == goal && velocity == 0)
      continue;
    // The braking distance carries the velocity's sign. With a limit of 10 and 1 radian to go,
    // velocity 4 needs 0.8 and still speeds up, while velocity 5 needs 1.25 and brakes.
    const float stop = velocity * velocity / (2 * std::copysign(max_acceleration, velocity));
    const float change_in_velocity = Sign(goal - angle - stop) * max_acceleration * dt;
    velocity += change_in_velocity;
    const float change = velocity * dt + change_in_velocity * dt * 0.5f;
    const float remaining = goal - angle;
    // The distance test comes first, so a remaining distance of 0 never reaches the division.
    if (std::abs(remaining) < SNAP_DISTANCE || change / remaining > 1)
    {
      // The velocity matches the stretch just covered. If the target stays put, the next step has
      // nothing remaining and sets it to 0.
      velocity = remaining / dt;
      angle = goal;
    }
    else
    {
      angle += change;
    }
  }
}

// The signs are first mirrored so that the velocity counts as positive, and the result is mirrored
// back. With no acceleration and a jerk limit of 1, velocity 4 needs a distance of 8 and velocity
// -4 gives -8.
double BrakingDistance(double velocity, double acceleration, double max_jerk)
{
  const double sign = velocity < 0 ? -1 : 1;
  const double a = sign * acceleration;
  const double time = a / max_jerk;
  // This is the velocity left once the acceleration has been brought to zero.
  const double w =
      std::abs(time) * a + sign * velocity - std::copysign(time * max_jerk * time * 0.5, time);
  const double k = std::copysign(std::pow(std::abs(w), 1.5), w) / std::sqrt(max_jerk);
  // The first term is the stop from that velocity. Where acceleration and velocity share a sign,
  // the other two are the distance covered while the acceleration runs down.
  return sign * (k + a * a * a / (3 * max_jerk * max_jerk) + a * (sign * velocity) / max_jerk);
}

void StepPositionTowards(LinearMotion& state, const Vec3f& target, const Vec3f& max_jerk, float dt)
{
  for (int i = 0; i < 3; ++i)
  {
    float& position = Axis(state.position, i);
    float& velocity = Axis(state.velocity, i);
    float& acceleration = Axis(state.acceleration, i);
    const float goal = Axis(target, i);
    const float jerk_limit = Axis(max_jerk, i);
    if (position == goal && velocity == 0 && acceleration == 0)
      continue;
    const double stop = BrakingDistance(velocity, acceleration, jerk_limit);
    // Despite its name this is the change of acceleration over the step, as dt is already in it.
    const float jerk = float(Sign(goal - position - stop)) * jerk_limit * dt;
    acceleration += jerk;
    velocity += acceleration * dt + jerk * dt * 0.5f;
    const float change = velocity * dt + acceleration * dt * dt * 0.5f + jerk * dt * dt / 6;
    // A step that would pass the goal ends there at full rest, unlike in StepAngleTowards, which
    // keeps a last velocity.
    if (change / (goal - position) > 1)
    {
      acceleration = 0;
      velocity = 0;
      position = goal;
    }
    else
    {
      position += change;
    }
  }
}

void SimulateSwing(BodyMotion& state, const ControllerEmu::Swing& group, float dt)
{
  const Vec3f input = group.GetState();
  const float distance = float(group.GetMaxDistance());
  const float speed = float(group.GetSpeed());
  const float return_speed = float(group.GetReturnSpeed());
  const float twist = float(group.GetTwistAngle());

  Vec3f target{-input.x, -input.z, input.y};
  const float reach_xz = std::sqrt(input.x * input.x + input.y * input.y) / distance;
  const float reach_y = std::abs(input.z) / distance;
  // The speed runs from the return speed at no input to the full speed at full reach: with 2 and
  // 16, half reach gives 9.
  const float speed_xz = return_speed + (speed - return_speed) * reach_xz;
  const float speed_y = return_speed + (speed - return_speed) * reach_y;
  const Vec3f max_jerk{4 * speed_xz * speed_xz * speed_xz, 4 * speed_y * speed_y * speed_y,
                       4 * speed_xz * speed_xz * speed_xz};

  const Vec3f target_angle{-input.y / distance * twist, 0, -input.x / distance * twist};
  StepAngleTowards(state.angular, target_angle, speed_xz * speed_xz * twist * 2, dt);
  for (const int axis : {0, 2})
  {
    const float angle = Axis(state.angular.angle, axis);
    float& velocity = Axis(state.angular.angular_velocity, axis);
    // Past the twist angle only outward velocity is cancelled, so the remote can still turn back.
    if (std::abs(angle / twist) > 1 && Sign(velocity) == Sign(angle))
      velocity = 0;
  }

  // The bend comes from the angle just stepped, so the angular step must run before the linear
  // one. It pushes the target forward, which makes the swing follow an arc.
  const float bend = std::max(std::abs(state.angular.angle.x), std::abs(state.angular.angle.z));
  target.y += (1 - std::cos(bend)) * distance;
  StepPositionTowards(state.linear, target, max_jerk, dt);

  LinearMotion& linear = state.linear;
  const float excess =
      std::sqrt(linear.position.x * linear.position.x + linear.position.z * linear.position.z) /
      distance;
  // Scales x and z together, which keeps the direction and puts the remote on the circle's edge.
  // The motion is cleared so that it does not push outwards again.
  if (excess > 1)
  {
    linear.position.x /= excess;
    linear.position.z /= excess;
    linear.velocity.x = linear.velocity.z = 0;
    linear.acceleration.x = linear.acceleration.z = 0;
  }
  // One distance of input plus what a bend of the full twist adds: a twist of 60 degrees allows
  // 1.5 distances.
  const float forward_limit = 2 - std::cos(twist);
  const float forward = linear.position.y / distance;
  if (forward > forward_limit || forward < -1)
  {
    linear.position.y = std::clamp(linear.position.y, -distance, forward_limit * distance);
    linear.velocity.y = 0;
    linear.acceleration.y = 0;
  }
}

void SimulateTilt(AngularMotion& state, const ControllerEmu::Tilt& group, float dt)
{
  const Vec2d input = group.GetReshapableState(true);
  const Vec3f target{float(input.y) * PI, float(-input.x) * PI, 0};
  for (int i = 0; i < 3; ++i)
  {
    float& angle = Axis(state.angle, i);
    // Shifts the angle by a whole turn so that the remote takes the short way round: from 3.0 to a
    // target of -3.0, the angle becomes -3.28 and only 0.28 is left.
    if (std::abs(angle - Axis(target, i)) > PI)
      angle -= std::copysign(2 * PI, angle);
  }
  const float velocity = float(group.GetMaxRotationalVelocity());
  // With this acceleration, braking from the maximum velocity takes exactly half a turn.
  StepAngleTowards(state, target, velocity * velocity / (2 * PI), dt);
}

void SimulatePoint(BodyMotion& state, ControllerEmu::Cursor& group,
                   const ControllerEmu::InputOverrideFunction& override_function, float dt)
{
  const ControllerEmu::Cursor::StateData cursor = group.GetState(true, override_function);
  if (!cursor.IsVisible())
  {
    state = {};
    state.linear.position = {0, HIDDEN_POINT_Y, 0};
    return;
  }
  float height = float(group.GetVerticalOffset());
  if (GetSetting(Config::SYSCONF::BAR) == 0)
    height = -height;
  const float yaw_scale = float(group.GetTotalYaw() / 2);
  const float pitch_scale = float(group.GetTotalPitch() / 2);
  const Vec3f target{pitch_scale * float(-cursor.y), 0, yaw_scale * float(-cursor.x)};
  // A negative y is the parked place of a hidden pointer. On its return the angle jumps to the
  // target with no velocity, so no sweep from the cleared angle is seen. The position must
  // therefore be overwritten only after this test.
  if (state.linear.position.y < 0)
  {
    state.angular.angle = target;
    state.angular.angular_velocity = {};
  }
  else
  {
    StepAngleTowards(state.angular, target, POINT_MAX_ACCELERATION, dt);
  }
  state.linear = {.position = {0, POINT_DISTANCE, -height}};
}

// Keeps the remote swinging by moving the goal to the opposite side whenever it nears the current
// one.
void SimulateShake(LinearMotion& state, const ControllerEmu::Shake& group, float dt)
{
  const float intensity = float(group.GetIntensity());
  const float frequency = float(group.GetFrequency());
  Vec3f target = group.GetState() * (intensity / 2);
  Vec3f max_jerk;
  for (int i = 0; i < 3; ++i)
  {
    float& goal = Axis(target, i);
    const float position = Axis(state.position, i);
    // The goal flips once the position is past half of it, and stays flipped while the velocity
    // points away from the input's side. With a goal of 0.1, a position of 0.06 already aims at
    // -0.1.
    if (Axis(state.velocity, i) * std::copysign(1.0f, goal) < 0 || position / goal > 0.5f)
      goal = -goal;
    const float quarter_period = 1 / (4 * frequency);
    // Counting the position too keeps the jerk above zero after the input is released, so the
    // remote can return to the centre. At 5 Hz the quarter period is 0.05 s, and an amplitude of
    // 0.1 gives 800.
    Axis(max_jerk, i) = std::max(std::abs(position), std::abs(goal)) /
                        (quarter_period * quarter_period * quarter_period);
  }
  StepPositionTowards(state, target, max_jerk, dt);
}

void SimulatePointerAttitude(PointerAttitude& attitude, const ControllerEmu::IMUCursor& cursor,
                             const ControllerEmu::IMUAccelerometer& accelerometer,
                             ControllerEmu::IMUGyroscope& gyroscope, float dt)
{
  const std::optional<Vec3f> gyro = gyroscope.GetState(true);
  if (!cursor.IsEnabled() || !gyro)
  {
    attitude = {};
    return;
  }
  // The rotation takes world vectors into the remote's frame, so the remote's own turn enters
  // negated and on the left.
  attitude.rotation = GyroRotation(*gyro * (-1 * dt)) * attitude.rotation;
  const Vec3f accel = accelerometer.GetState().value_or(Vec3f{});
  // BlendWithGravity divides by the length of the acceleration, so zero must not reach it.
  if (accel != Vec3f{})
  {
    attitude.rotation = BlendWithGravity(attitude.rotation, accel,
                                         float(cursor.GetAccelerometerWeight()), {0, 0, 1});
  }

  const float yaw = YawOf(attitude.rotation);
  const float limit = float(cursor.GetTotalYaw() / 2);
  float target_yaw = std::clamp(yaw, -limit, limit);
  if (ciface::RoundsToPressed(cursor.GetControls().front().GetState()))
  {
    // Recentering stores the current pitch for later use but turns the yaw itself back to zero.
    attitude.recentered_pitch = PitchOf(attitude.rotation);
    target_yaw = 0;
  }
  if (yaw != target_yaw)
    attitude.rotation = attitude.rotation * Quaternionf::RotateZ(target_yaw - yaw);
  // Keeps rounding errors from building up over many steps.
  attitude.rotation = attitude.rotation.Normalized();
}

AccelCounts ToAccelCounts(const Vec3f& acceleration, u16 zero_g, u16 one_g)
{
  const auto count = [&](float axis) {
    // With 512 and 616, rest gives 512 and one g gives 616; the ten-bit range ends a little above
    // 4.9 g.
    const long value = std::lroundf(float(one_g - zero_g) * axis / GRAVITY + float(zero_g));
    return u16(std::clamp(value, 0L, 1023L));
  };
  return {count(acceleration.x), count(acceleration.y), count(acceleration.z)};
}

Matrix3x3 EulerMatrix(const Vec3f& angles)
{
  return Matrix3x3::RotateZ(angles.z) * Matrix3x3::RotateY(angles.y) * Matrix3x3::RotateX(angles.x);
}

Quaternionf GyroRotation(const Vec3f& rotation)
{
  const float angle = rotation.Length();
  // Without a turn there is no axis, and the division below would be by zero.
  if (angle == 0)
    return Quaternionf::Identity();
  return Quaternionf::FromAxisAngle(angle, rotation / angle);
}

// Compares the direction that the rotation gives for `normal` with the measured one, and turns by
// `weight` times the angle between them: 0.5 radians at weight 0.02 turns by 0.01. The
// acceleration must not be zero.
Quaternionf BlendWithGravity(const Quaternionf& rotation, const Vec3f& acceleration, float weight,
                             const Vec3f& normal)
{
  const Vec3f gravity = rotation.Rotate(normal);
  const Vec3f measured = acceleration / acceleration.Length();
  const float cosine = measured.Dot(gravity);
  // Parallel or opposite directions have a zero cross product and so give no axis to turn about.
  if (std::abs(cosine) > 0 && std::abs(cosine) < 1)
  {
    const Vec3f axis = gravity.Cross(measured).Normalized();
    return Quaternionf::FromAxisAngle(std::acos(cosine) * weight, axis) * rotation;
  }
  return rotation;
}

// Measures how far the world's up direction leans along the remote's y axis; the result stays
// within a quarter turn either way.
float PitchOf(const Quaternionf& rotation)
{
  const Vec3f v = rotation.Rotate({0, 0, 1});
  return std::atan2(v.y, std::sqrt(v.x * v.x + v.z * v.z));
}

float RollOf(const Quaternionf& rotation)
{
  const Vec3f v = rotation.Rotate({0, 0, 1});
  return std::atan2(v.x, v.z);
}

float YawOf(const Quaternionf& rotation)
{
  // The conjugate goes from the remote's frame to the world's, so this is where the remote's y
  // axis points.
  const Vec3f u = rotation.Conjugate().Rotate({0, 1, 0});
  return std::atan2(u.x, u.y);
}
}  // namespace WiimoteEmu
