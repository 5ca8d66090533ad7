// A camera of the player's own, which the vertex constants put between the game's view and its
// projection.

#pragma once

#include <memory>
#include <string_view>

#include "VideoCommon/FreeLook/CameraController.h"

namespace FreeLook
{
// Empty for a value without a name.
std::string_view ControlTypeToString(ControlType type);
}  // namespace FreeLook

class FreeLookCamera
{
public:
  FreeLookCamera();

  // Follows the settings. A change of the control type starts a fresh controller.
  void UpdateConfig();

  bool IsEnabled() const { return m_enabled; }
  Matrix4x4 GetView() const { return m_controller->GetView(); }
  FieldOfViewMultiplier GetFieldOfViewMultiplier() const
  {
    return m_controller->GetFieldOfViewMultiplier();
  }
  CameraController& GetController() const { return *m_controller; }

  // Refuses a state that was saved with another control type.
  void DoState(PointerWrap& p);

private:
  bool m_enabled = false;
  FreeLook::ControlType m_type = FreeLook::ControlType::SixAxis;
  std::unique_ptr<CameraController> m_controller;
};

extern FreeLookCamera g_freelook_camera;
