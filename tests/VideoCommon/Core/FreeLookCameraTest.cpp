/*
 * Checks that a free-look camera moves its view in the way of the chosen control type, and that a
 * saved camera state loads only into the same kind of camera. The fixture writes the type into the
 * settings, lets the camera take it up and hands out the controller then in use. Movements go
 * through that controller, while their effect is measured through the camera's view, by following
 * one point.
 */
#include "VideoCommon/FreeLook/FreeLookCamera.h"

#include <numbers>

#include <gmock/gmock.h>

#include "Core/Config/InputSettings.h"
#include "VideoFixture.h"

namespace
{
using FreeLook::ControlType;

class FreeLookTest : public VideoTest
{
protected:
  CameraController& Use(ControlType type)
  {
    // The setting has to be written before UpdateConfig, which makes the camera act on it.
    SetVolatileSetting(Config::FreeLook::ControlType, type);
    m_camera.UpdateConfig();
    return m_camera.GetController();
  }

  // Where the camera sees the point one unit in front of the game's own camera.
  void ExpectView(std::array<float, 3> expected) const
  {
    const Vec3f point = m_camera.GetView().TransformPoint({0, 0, -1}, 1);
    EXPECT_THAT((std::array{point.x, point.y, point.z}),
                testing::Pointwise(testing::FloatNear(1e-5f), expected));
  }

  FreeLookCamera m_camera;
};

TEST_F(FreeLookTest, EachControllerMovesInItsOwnWay)
{
  constexpr float QUARTER_TURN = std::numbers::pi_v<float> / 2;
  // The same steps end in a different place for each named type, while the value 7 must end where
  // SixAxis does.
  const std::pair<ControlType, std::array<float, 3>> cases[] = {
      {ControlType::SixAxis, {0, 2, -3}},
      {ControlType::FirstPerson, {1, 0, -3}},
      {ControlType::Orbital, {-1, 0, -3}},
      {ControlType(7), {0, 2, -3}},
  };
  for (const auto& [type, expected] : cases)
  {
    SCOPED_TRACE(u32(type));
    CameraController& controller = Use(type);
    controller.SetClean();
    controller.MoveForward(2);
    controller.Rotate(Vec3f{0, QUARTER_TURN, 0});
    controller.Rotate(Quaternionf::RotateZ(QUARTER_TURN));
    controller.Rotate(Vec3f{});
    controller.MoveVertical(type == ControlType::FirstPerson ? 0 : 1);
    controller.MoveForward(-3);
    EXPECT_TRUE(controller.IsDirty());
    ExpectView(expected);

    // Choosing the same type again must keep the view, and the reference from the first call is
    // still used for the reset below.
    Use(type);
    ExpectView(expected);
    controller.Reset();
    ExpectView({0, 0, -1});
  }
}

TEST_F(FreeLookTest, AStateNeedsTheSameKindOfCamera)
{
  const auto do_state = [this](PointerWrap& p) { m_camera.DoState(p); };
  Use(ControlType::Orbital).MoveForward(-4);
  const std::vector<u8> orbital = SaveState(do_state);
  EXPECT_EQ(orbital.size(), 5u + 12 + 12 + 16 + 4);

  Use(ControlType::SixAxis).MoveHorizontal(2);
  const std::vector<u8> six_axis = SaveState(do_state);
  // The refused load must not disturb the six-axis state, which is compared byte for byte after
  // another UpdateConfig.
  EXPECT_FALSE(LoadState(orbital, do_state));
  m_camera.UpdateConfig();
  EXPECT_EQ(SaveState(do_state), six_axis);

  Use(ControlType::Orbital);
  EXPECT_TRUE(LoadState(orbital, do_state));
  // The saved move of -4 takes the point from -1 to -5.
  ExpectView({0, 0, -5});
}
}  // namespace
