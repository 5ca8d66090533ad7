/*
 * Describes an emulated controller for the free-look camera, with its input groups and default
 * bindings. The member initialisers create the groups, the constructor fills them with named
 * inputs, and LoadDefaults gives expressions to those inputs by position. The functions at the end
 * manage s_config, the configuration that the controller belongs to.
 */
#include "VideoCommon/FreeLook/FreeLookController.h"

#include <fmt/core.h>

#include "InputCommon/ControllerEmu/Groups/Buttons.h"
#include "InputCommon/ControllerEmu/Groups/Sensors.h"
#include "InputCommon/InputConfig.h"
#include "VideoCommon/FreeLook/FreeLookCamera.h"

namespace FreeLook
{
namespace
{
using namespace ControllerEmu;

InputConfig s_config("FreeLookController", "FreeLook", "FreeLookController", "FreeLookController");

class FreeLookController final : public EmulatedController
{
public:
  explicit FreeLookController(int index) : m_index(index)
  {
    using enum Translatability;
    m_move.AddInputs(Translate, {"Up", "Down", "Left", "Right", "Forward", "Backward"});
    m_speed.AddInputs(Translate, {"Decrease", "Increase", "Reset"});
    m_other.AddInputs(Translate, {"Reset View"});
    m_field_of_view.AddInputs(Translate, {"Increase X", "Decrease X", "Increase Y", "Decrease Y"});
  }

  // The index counts from zero and the name from one, so index 0 gives FreeLook1.
  std::string GetName() const override { return fmt::format("FreeLook{}", m_index + 1); }
  InputConfig* GetConfig() const override { return &s_config; }

  void LoadDefaults(const ControllerInterface& host) override
  {
    EmulatedController::LoadDefaults(host);

    const auto lock = GetStateLock();
    // Expressions pair up with the names in the constructor by position: the first, with E, is Up
    // and the last, with S, is Backward. A new input needs its expression at the same place in the
    // list.
    m_move.SetControlExpressions(
        {"@(Shift+E)", "@(Shift+Q)", "@(Shift+A)", "@(Shift+D)", "@(Shift+W)", "@(Shift+S)"});
    m_speed.SetControlExpressions({"@(Shift+`1`)", "@(Shift+`2`)", "@(Shift+F)"});
    m_other.SetControlExpressions({"@(Shift+R)"});
    // X and Y share the same two expressions, so one axis works both pairs at once.
    m_field_of_view.SetControlExpressions(
        {"@(Shift+`Axis Z+`)", "@(Shift+`Axis Z-`)", "@(Shift+`Axis Z+`)", "@(Shift+`Axis Z-`)"});
    // While Click 1 is held, vertical mouse movement works the first pair and sideways movement
    // the last. Click 2 gives sideways movement to the middle pair. An expression whose button is
    // up yields 0.
    m_rotation.SetControlExpressions({
        "if(`Click 1`,`RelativeMouse Y-` * 0.10, 0)",
        "if(`Click 1`,`RelativeMouse Y+` * 0.10, 0)",
        "if(`Click 2`,`RelativeMouse X-` * 0.10, 0)",
        "if(`Click 2`,`RelativeMouse X+` * 0.10, 0)",
        "if(`Click 1`,`RelativeMouse X-` * 0.10, 0)",
        "if(`Click 1`,`RelativeMouse X+` * 0.10, 0)",
    });
  }

private:
  int m_index;
  Buttons& m_move = AddGroup<Buttons>("Move");
  Buttons& m_speed = AddGroup<Buttons>("Speed");
  Buttons& m_other = AddGroup<Buttons>("Other");
  Buttons& m_field_of_view = AddGroup<Buttons>("Field of View");
  IMUGyroscope& m_rotation = AddGroup<IMUGyroscope>("Incremental Rotation", "Incremental Rotation");
};
}  // namespace

void Initialize()
{
  g_freelook_camera.UpdateConfig();
  s_config.Initialize<FreeLookController>(1);
}

void Shutdown()
{
  s_config.Shutdown();
}

void LoadInputConfig()
{
  s_config.LoadConfig();
}

InputConfig* GetInputConfig()
{
  return &s_config;
}
}  // namespace FreeLook
