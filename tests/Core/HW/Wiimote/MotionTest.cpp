/*
 * Checks the simulated motion of the emulated remote, from host input or plain angles to the
 * counts and camera dots that come out. The Motion tests bind expressions to control groups, set
 * input values with State and call Step, which advances the remote by one update of UPDATE_STEP
 * seconds. Tilt and pointer move over many updates, so those tests keep stepping until the remote
 * has settled. The Dynamics and Camera tests call the stepping, lens and encoding code directly
 * with fixed numbers.
 */
#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <random>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "Core/HW/WiimoteEmu/Camera.h"
#include "Core/HW/WiimoteEmu/Dynamics.h"
#include "Core/HW/WiimoteEmu/MotionPlus.h"
#include "InputCommon/ControllerEmu/Groups/Gestures.h"
#include "RemoteFixture.h"

using namespace WiimoteEmu;

namespace
{
constexpr float PI = std::numbers::pi_v<float>;

class Motion : public RemoteFixture
{
protected:
  Motion()
  {
    Choose(ExtensionNumber::None, true);
    Settle();
  }

  // The expression names inputs by text, so UpdateReferences has to follow to tie the new names to
  // devices.
  void Bind(WiimoteGroup group, std::size_t control, const char* input)
  {
    remote.GetWiimoteGroup(group)->SetControlExpression(control, input);
    remote.UpdateReferences(g_controller_interface);
  }

  // Reading advances the remote by one update, so two calls in a row show two moments.
  std::array<u16, 3> Acceleration() { return Step().acceleration; }
};
}  // namespace

TEST_F(Motion, GravityReads616AtRestAndTurnsWithTilt)
{
  EXPECT_EQ(Acceleration(), (std::array<u16, 3>{512, 512, 616}));

  // Tilted fully forward (half a turn at the default 85 degree gate), the remote settles.
  Bind(WiimoteGroup::Tilt, 0, "A");
  State("A") = 1;
  std::array<u16, 3> accel{};
  for (int i = 0; i < 400; ++i)
    accel = Acceleration();
  // One g is 104 counts, 616 - 512. At 85 degrees the sine is 0.996 and the cosine 0.087, which
  // puts the two axes near 616 and 521.
  const double angle = 85.0 / 180 * std::numbers::pi;
  EXPECT_NEAR(accel[1], 512 + 104 * std::sin(angle), 2);
  EXPECT_NEAR(accel[2], 512 + 104 * std::cos(angle), 2);
  EXPECT_EQ(accel[0], 512);
}

// The dots that a remote at rest keeps seeing are those of its present pose and lens.
TEST_F(Motion, TheDotsFollowThePointerAndTheFieldOfView)
{
  const auto settled = [this] {
    CameraPoints points{};
    for (int i = 0; i < 200; ++i)
      points = Step().camera_points;
    return points;
  };
  const auto spacing = [](const CameraPoints& points) {
    return std::abs(int(points[0].x) - int(points[1].x));
  };
  // Half the bar, two metres off, over the half-width of the picture there.
  const auto expected_spacing = [](double fov_x_degrees, double fov_y_degrees) {
    const double fov_x = fov_x_degrees * std::numbers::pi / 180;
    const double fov_y = fov_y_degrees * std::numbers::pi / 180;
    // For 42 by 31.5 degrees the tangent term is 0.282 * 1.333 = 0.376, and 0.05 / 0.376 * 1024
    // gives a spacing of about 136; 60 degrees across gives about 95.
    return 0.1 / 2 / (std::tan(fov_y / 2) * fov_x / fov_y) * 512 * 2;
  };
  Bind(WiimoteGroup::IR, 3, "A");
  const CameraPoints centred = settled();
  ASSERT_LT(centred[1].x, IRCamera::WIDTH);
  EXPECT_NEAR(spacing(centred), expected_spacing(42, 31.5), 2);

  State("A") = 0.5;
  const CameraPoints turned = settled();
  ASSERT_LT(turned[1].x, IRCamera::WIDTH);
  EXPECT_GT(std::abs(int(turned[0].x) - int(centred[0].x)), 50);

  State("A") = 0;
  const CameraPoints back = settled();
  EXPECT_EQ(back[0].x, centred[0].x);
  EXPECT_EQ(back[1].y, centred[1].y);

  SetSetting(WiimoteGroup::IMUPoint, "Horizontal FOV", "60");
  EXPECT_NEAR(spacing(settled()), expected_spacing(60, 31.5), 2);
  SetSetting(WiimoteGroup::IMUPoint, "Horizontal FOV", "42.00000116875648");
}

TEST_F(Motion, IntegratedGyroRateEqualsTheTiltAngle)
{
  Bind(WiimoteGroup::Tilt, 3, "A");
  State("A") = 0.5;
  double integrated = 0;
  for (int i = 0; i < 300; ++i)
  {
    const DesiredState state = Step();
    ASSERT_TRUE(state.has_motion_plus);
    // The encoded rate, decoded with the scale that the encoding used.
    const double rate =
        (int(state.motion_plus.y) - 0x2000) / (state.motion_plus.y_slow ? 923.52301 : 207.79268);
    // Summing rate times step gives the angle turned since the start. An encoded 0x281E without
    // the slow flag, for example, counts as 2078 / 207.79, about 10 radians per second.
    integrated += rate * UPDATE_STEP;
  }
  // Half input against the 85 degree gate is 42.5 degrees, about 0.742 radians; the sign of the
  // turn is left open.
  const double tilt = 0.5 * 85.0 / 180 * std::numbers::pi;
  EXPECT_NEAR(std::abs(integrated), tilt, 0.02);
}

TEST_F(Motion, LongRandomInputStaysFinite)
{
  const char* const inputs[] = {"A", "B", "C", "Button A", "1", "LCONTROL", "Shift"};
  // The backticks keep the input name together, which Button A needs for its space, and 1 so as
  // not to be read as a number.
  for (std::size_t control = 0; control < 6; ++control)
    Bind(WiimoteGroup::Swing, control, fmt::format("`{}`", inputs[control]).c_str());
  Bind(WiimoteGroup::Shake, 0, "Shift");
  Bind(WiimoteGroup::Tilt, 2, "A");
  const auto& swing =
      static_cast<const ControllerEmu::Swing&>(*remote.GetWiimoteGroup(WiimoteGroup::Swing));
  const auto& shake =
      static_cast<const ControllerEmu::Shake&>(*remote.GetWiimoteGroup(WiimoteGroup::Shake));
  const auto& tilt =
      static_cast<const ControllerEmu::Tilt&>(*remote.GetWiimoteGroup(WiimoteGroup::Tilt));
  const auto finite = [](const Vec3f& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
  };

  BodyMotion swung{};
  LinearMotion shaken{};
  AngularMotion tilted{};
  std::mt19937 random(33);
  std::uniform_real_distribution<double> value(0, 1);
  for (int i = 0; i < 20000; ++i)
  {
    for (const char* input : inputs)
      State(input) = value(random) < 0.3 ? value(random) : 0;
    Step();
    SimulateSwing(swung, swing, UPDATE_STEP);
    SimulateShake(shaken, shake, UPDATE_STEP);
    SimulateTilt(tilted, tilt, UPDATE_STEP);
    ASSERT_TRUE(finite(swung.linear.position) && finite(swung.linear.acceleration) &&
                finite(swung.angular.angle) && finite(shaken.position) &&
                finite(shaken.acceleration) && finite(tilted.angle))
        << "update " << i;
  }
  // The swing stays within its circle and its forward limits.
  const float distance = float(swing.GetMaxDistance());
  // The factor 1.0001 leaves room for float rounding. x and z share one circle, while y is checked
  // at its negative end.
  EXPECT_LE(std::hypot(swung.linear.position.x, swung.linear.position.z), distance * 1.0001f);
  EXPECT_GE(swung.linear.position.y, -distance * 1.0001f);
}

TEST(Dynamics, AccelerationCountsAreClamped)
{
  // One g of 9.80665 is 104 counts: 20 gives 512 + 212 = 724, 50 would give 1042 and -50 a
  // negative count, so both are held to the ten-bit range.
  const auto count = [](float g) { return ToAccelCounts({g, 0, 0}, 512, 616).x; };
  EXPECT_EQ(count(20), 724);
  EXPECT_EQ(count(50), 1023);
  EXPECT_EQ(count(-50), 0);
  EXPECT_EQ(count(0), 512);
}

TEST(Dynamics, AnAngleNearItsTargetSnaps)
{
  AngularMotion state{.angle = {0.99995f, 0, 0}};
  // The gap of 0.00005 radians is closed at once, and the velocity reported is that gap over one
  // step, so angle and angular velocity agree.
  StepAngleTowards(state, {1, 0, 0}, 10, UPDATE_STEP);
  EXPECT_EQ(state.angle.x, 1);
  EXPECT_FLOAT_EQ(state.angular_velocity.x, (1 - 0.99995f) / UPDATE_STEP);
}

TEST(Dynamics, APositionAtRestStaysFinite)
{
  LinearMotion state{};
  // A division by the zero distance would leave NaN, which equals nothing and so would fail both
  // checks.
  for (int i = 0; i < 10; ++i)
    StepPositionTowards(state, {}, {0, 0, 0}, UPDATE_STEP);
  EXPECT_EQ(state.position, Vec3f{});
  EXPECT_EQ(state.velocity, Vec3f{});
}

// The kept rotation and lens are those of the angles given now, down to the sign of a zero.
TEST(Dynamics, AKeptRotationFollowsEveryChangeOfAnAngle)
{
  const auto same = [](const auto& a, const auto& b) {
    // The bytes are compared because == treats 0 and -0 as equal.
    return std::memcmp(a.data.data(), b.data.data(), sizeof(a.data)) == 0;
  };
  EulerRotation<2> rotation;
  CameraLens lens;
  // The second step repeats the first, the third changes just the second rotation and with it the
  // field of view, from 0.5 to 1.5, and the last changes the first rotation to one with a negative
  // zero.
  const std::array<std::array<Vec3f, 2>, 4> steps = {{{Vec3f{0.1f, 0.2f, 0.3f}, Vec3f{}},
                                                      {Vec3f{0.1f, 0.2f, 0.3f}, Vec3f{}},
                                                      {Vec3f{0.1f, 0.2f, 0.3f}, Vec3f{0, 0, 1}},
                                                      {Vec3f{-0.0f, 0, 0}, Vec3f{0, 0, 1}}}};
  for (const auto& angles : steps)
  {
    EXPECT_TRUE(same(rotation.Of(angles), EulerMatrix(angles[0]) * EulerMatrix(angles[1])));
    const float fov = angles[1].z + 0.5f;
    EXPECT_TRUE(same(lens.Of(fov, 0.5f), IRCamera::Lens(fov, 0.5f)));
  }
}

TEST(Camera, TheDotsSpacingMatchesTheBarAtTwoMetres)
{
  // Two metres in front of the bar, as the pointer places the remote.
  const Matrix4x4 transform = Matrix4x4::Translate({0, -2, 0});
  const float fov_x = 42 * PI / 180;
  const float fov_y = 31.5f * PI / 180;
  const CameraPoints points = IRCamera::ProjectPoints(transform, fov_x, fov_y);
  // A dot that is not seen has x 0xFFFF, as the third one has here: the bar gives two.
  ASSERT_LT(points[0].x, 1024);
  ASSERT_LT(points[1].x, 1024);
  const double spacing = std::abs(int(points[0].x) - int(points[1].x));
  // Half the bar, two metres off, over the half-width of the picture at that distance.
  const double expected = 0.1 / 2 / (std::tan(fov_y / 2) * fov_x / fov_y) * 512 * 2;
  EXPECT_NEAR(spacing, expected, 2);
  EXPECT_NEAR(points[0].y, 384, 1);
  EXPECT_EQ(points[2].x, 0xFFFF);

  // Turned away, the bar is behind the camera.
  const Matrix4x4 away = Matrix4x4::FromMatrix3x3(Matrix3x3::RotateZ(PI)) * transform;
  EXPECT_EQ(IRCamera::ProjectPoints(away, fov_x, fov_y)[0].x, 0xFFFF);
}

TEST(Camera, PointsAreEncodedInTheChosenFormat)
{
  IRCamera camera;
  camera.SetEnabled(true);
  const auto write = [&](u8 reg, u8 value) { camera.Write(CAMERA_BUS_ADDRESS, reg, 1, &value); };
  const CameraPoints points = {IRPoint{0x100, 0x80, 3}, IRPoint{}, IRPoint{1020, 700, 10},
                               IRPoint{}};
  const auto result = [&] {
    std::array<u8, 36> bytes;
    camera.Read(CAMERA_BUS_ADDRESS, IRCamera::RESULT_REGISTER, 36, bytes.data());
    return bytes;
  };

  write(0x33, IRCamera::FULL);
  camera.EncodePoints(points);
  EXPECT_TRUE(std::ranges::all_of(result(), [](u8 b) { return b == 0xFF; }));

  // Up to here all 36 bytes stay 0xFF, so the 8 in register 0x30 is what lets points through.
  write(0x30, 8);
  write(0x33, IRCamera::BASIC);
  camera.EncodePoints(points);
  // Byte 2 packs the upper bits of both points: x 0x100 gives 1 in bits 4 and 5, y 0x80 gives 0
  // above it, and the missing second point fills the low four bits, hence 0x1F.
  EXPECT_EQ((std::array<u8, 5>{result()[0], result()[1], result()[2], result()[3], result()[4]}),
            (std::array<u8, 5>{0x00, 0x80, 0x1F, 0xFF, 0xFF}));

  write(0x33, IRCamera::EXTENDED);
  camera.EncodePoints(points);
  // One object takes three bytes here, so the size 3 joins the upper bits as 0x10 | 3, and byte 3
  // begins the missing object.
  EXPECT_EQ(result()[2], 0x13);
  EXPECT_EQ(result()[3], 0xFF);

  write(0x33, IRCamera::FULL);
  // An object takes nine bytes in this format, which puts object 1 at 9 and object 2 at 18.
  camera.EncodePoints(points);
  // x + size reaches 1024, which keeps only its low seven bits.
  EXPECT_EQ(result()[18 + 5], 0);
  EXPECT_EQ(result()[9], 0xFF);

  camera.SetEnabled(false);
  u8 byte = 0;
  EXPECT_EQ(camera.Read(CAMERA_BUS_ADDRESS, 0x37, 1, &byte), 0);
}
