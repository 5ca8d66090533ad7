/*
 * Turns movement and rotation steps into a view matrix, in one of three ways that Create picks
 * from the control type. The public calls of the base class pass each step to a private virtual
 * function, which updates the pose, and then mark the camera dirty. GetView builds the matrix from
 * that pose on demand. DoState handles the shared values first and then the pose, so the order of
 * the calls in each DoPoseState is part of the layout of a saved state.
 */
#include "VideoCommon/FreeLook/CameraController.h"

#include <algorithm>

#include "Common/PointerWrap.h"

namespace
{
// Moves along and turns about its own axes, whichever way it faces.
class SixAxisController final : public CameraController
{
public:
  Matrix4x4 GetView() const override { return m_transform; }

private:
  // Multiplying on the left applies the step after the present view, so it runs along the camera's
  // axes and not the world's.
  void Move(const Vec3f& step) override { m_transform = Matrix4x4::Translate(step) * m_transform; }
  void Turn(const Quaternionf& rotation) override
  {
    m_transform = Matrix4x4::FromQuaternion(rotation) * m_transform;
  }
  void Turn(const Vec3f& rotation) override { Turn(Quaternionf::FromRotationVector(rotation)); }
  void ResetPose() override { m_transform = Matrix4x4::Identity(); }
  void DoPoseState(PointerWrap& p) override { p.Do(m_transform); }

  Matrix4x4 m_transform = Matrix4x4::Identity();
};

// Pitches and yaws but never rolls, so the horizon stays level.
class UprightController : public CameraController
{
protected:
  void Turn(const Quaternionf& rotation) override { Turn(rotation.ToEulerAngles()); }
  void Turn(const Vec3f& rotation) override
  {
    if (rotation == Vec3f{})
      return;
    m_angles += rotation;
    // Yaw acts first, about the vertical axis, and pitch then acts about the camera's sideways
    // axis. Building this from the summed angles, instead of multiplying small turns together,
    // keeps roll from creeping in. The z angle takes no part.
    m_orientation =
        (Quaternionf::RotateX(m_angles.x) * Quaternionf::RotateY(m_angles.y)).Normalized();
  }
  void ResetPose() override
  {
    m_angles = {};
    m_orientation = Quaternionf::Identity();
  }
  void DoPoseState(PointerWrap& p) override
  {
    p.Do(m_angles);
    p.Do(m_orientation);
  }

  Vec3f m_angles = {};
  Quaternionf m_orientation = Quaternionf::Identity();
};

class FirstPersonController final : public UprightController
{
public:
  Matrix4x4 GetView() const override
  {
    return Matrix4x4::FromQuaternion(m_orientation) * Matrix4x4::Translate(m_position);
  }

private:
  // The view rotates after it translates, so the step has to be turned back from the camera's axes
  // first. After a yaw of 90 degrees, a forward step changes x and not z.
  void Move(const Vec3f& step) override { m_position += m_orientation.Conjugate().Rotate(step); }
  void ResetPose() override
  {
    UprightController::ResetPose();
    m_position = {};
  }
  void DoPoseState(PointerWrap& p) override
  {
    UprightController::DoPoseState(p);
    p.Do(m_position);
  }

  Vec3f m_position = {};
};

// Circles the game's own camera, and can only move towards it or away.
class OrbitalController final : public UprightController
{
public:
  Matrix4x4 GetView() const override
  {
    return Matrix4x4::Translate({0.0f, 0.0f, -m_distance}) *
           Matrix4x4::FromQuaternion(m_orientation);
  }

private:
  // Only z counts here. From a distance of 5, a step of 2 leaves 3, and a step of 10 stops at 0
  // instead of passing through the centre.
  void Move(const Vec3f& step) override { m_distance = std::max(m_distance - step.z, 0.0f); }
  void ResetPose() override
  {
    UprightController::ResetPose();
    m_distance = 0.0f;
  }
  void DoPoseState(PointerWrap& p) override
  {
    UprightController::DoPoseState(p);
    p.Do(m_distance);
  }

  float m_distance = 0.0f;
};

static_assert(sizeof(Vec3f) == 12 && sizeof(Quaternionf) == 16 && sizeof(Matrix4x4) == 64);
}  // namespace

std::unique_ptr<CameraController> CameraController::Create(FreeLook::ControlType type)
{
  if (type == FreeLook::ControlType::Orbital)
    return std::make_unique<OrbitalController>();
  if (type == FreeLook::ControlType::FirstPerson)
    return std::make_unique<FirstPersonController>();
  return std::make_unique<SixAxisController>();
}

void CameraController::MoveBy(const Vec3f& step)
{
  Move(step);
  m_dirty = true;
}

void CameraController::Rotate(const Quaternionf& rotation)
{
  Turn(rotation);
  m_dirty = true;
}

void CameraController::Rotate(const Vec3f& rotation)
{
  Turn(rotation);
  m_dirty = true;
}

void CameraController::Reset()
{
  ResetPose();
  m_field_of_view = {};
  m_dirty = true;
}

void CameraController::DoState(PointerWrap& p)
{
  p.Do(m_speed, m_field_of_view.x, m_field_of_view.y);
  DoPoseState(p);
  // The loaded pose can differ from the one that the projection was last built from.
  if (p.IsReading())
    m_dirty = true;
}
