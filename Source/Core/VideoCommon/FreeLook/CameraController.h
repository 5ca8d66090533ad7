// The ways in which the free-look camera can move.

#pragma once

#include <memory>

#include "Common/Math/Matrix.h"
#include "Common/Math/Quaternion.h"
#include "Common/Math/Vector.h"
#include "VideoCommon/VideoSettingTypes.h"

class PointerWrap;

struct FieldOfViewMultiplier
{
  float x = 1.0f;
  float y = 1.0f;
};

class CameraController
{
public:
  // A value without a name gives a six-axis camera.
  static std::unique_ptr<CameraController> Create(FreeLook::ControlType type);

  virtual ~CameraController() = default;

  virtual Matrix4x4 GetView() const = 0;
  FieldOfViewMultiplier GetFieldOfViewMultiplier() const { return m_field_of_view; }
  bool SupportsInput() const { return true; }

  // Whether the view has changed since the projection was last built from it.
  bool IsDirty() const { return m_dirty; }
  void SetClean() { m_dirty = false; }

  void MoveHorizontal(float amount) { MoveBy({amount, 0.0f, 0.0f}); }
  void MoveVertical(float amount) { MoveBy({0.0f, amount, 0.0f}); }
  void MoveForward(float amount) { MoveBy({0.0f, 0.0f, amount}); }
  void Rotate(const Quaternionf& rotation);
  // The vector is the axis times the angle.
  void Rotate(const Vec3f& rotation);
  void Reset();

  void DoState(PointerWrap& p);

private:
  virtual void Move(const Vec3f& step) = 0;
  virtual void Turn(const Quaternionf& rotation) = 0;
  virtual void Turn(const Vec3f& rotation) = 0;
  virtual void ResetPose() = 0;
  virtual void DoPoseState(PointerWrap& p) = 0;

  void MoveBy(const Vec3f& step);

  FieldOfViewMultiplier m_field_of_view;
  float m_speed = 1.0f;
  bool m_dirty = true;
};
