/*
 * Keeps one controller that matches the control type in the settings, and saves its pose with the
 * emulator's state. UpdateConfig replaces the controller when the type changes, which discards the
 * old pose. DoState puts the type ahead of the pose, so a load can compare it before it reads
 * further.
 */
#include "VideoCommon/FreeLook/FreeLookCamera.h"

#include <array>
#include <optional>

#include <fmt/format.h>

#include "Common/PointerWrap.h"
#include "Core/Config/InputSettings.h"
#include "Core/Core.h"
#include "VideoCommon/UI/OnScreenDisplay.h"

FreeLookCamera g_freelook_camera;

std::string_view FreeLook::ControlTypeToString(ControlType type)
{
  constexpr std::array<std::string_view, 3> NAMES = {"Six Axis", "First Person", "Orbital"};
  return u32(type) < NAMES.size() ? NAMES[u32(type)] : "";
}

// m_type is declared before m_controller, so it already has its value here.
FreeLookCamera::FreeLookCamera() : m_controller(CameraController::Create(m_type)) {}

void FreeLookCamera::UpdateConfig()
{
  m_enabled = GetSetting(Config::FreeLook::Enabled);

  const FreeLook::ControlType type = GetSetting(Config::FreeLook::ControlType);
  if (type != m_type)
  {
    m_type = type;
    m_controller = CameraController::Create(type);
  }
}

void FreeLookCamera::DoState(PointerWrap& p)
{
  std::optional<FreeLook::ControlType> stored_type = m_type;
  p.Do(stored_type);
  // Each controller type has its own pose layout, so a pose is read only into the same type.
  if (stored_type == m_type)
  {
    m_controller->DoState(p);
  }
  else if (p.IsReading())
  {
    Core::DisplayMessage(
        fmt::format("State needs same free look camera type. Settings value '{}', loaded value "
                    "'{}'.  Aborting load state",
                    FreeLook::ControlTypeToString(m_type),
                    stored_type ? FreeLook::ControlTypeToString(*stored_type) : ""),
        OSD::Duration::NORMAL);
    p.FailLoad();
  }
}
