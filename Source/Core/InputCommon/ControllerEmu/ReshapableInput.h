// A two-axis input that maps whatever the host's stick or keys can reach onto the gate of the
// emulated stick.

#pragma once

#include "Common/KeptResult.h"
#include "Common/Math/Vector.h"
#include "InputCommon/ControllerEmu/ControlGroup.h"
#include "InputCommon/ControllerEmu/StickGate.h"

namespace ControllerEmu
{
class ReshapableInput : public ControlGroup
{
public:
  ReshapableInput(std::string name, std::string ui_name, GroupType type);

  void LoadConfig(const IniDocument::Section& section, const std::string& prefix) override;
  void SaveConfig(IniDocument::Section& section, const std::string& prefix) const override;

  // In radians.
  virtual double GetVirtualNotchSize() const { return 0; }
  virtual double GetGateRadiusAtAngle(double angle) const = 0;
  // The raw position, or the reshaped one.
  virtual Vec2d GetReshapableState(bool adjusted) const;
  // What the host's input is taken to reach when it has not been calibrated.
  virtual double GetDefaultInputRadiusAtAngle(double angle) const;
  // While it is pressed, its state scales the deflection.
  virtual const Control* GetModifierInput() const { return nullptr; }

  // From 0 to 1.
  double GetDeadzonePercentage() const { return m_deadzone.GetValue() / 100; }
  double GetCalibrationRadiusAtAngle(double angle) const;
  void SetCalibrationFromGate(const StickGate& gate);
  Vec2d Reshape(Vec2d position, double modifier, double clamp) const;

protected:
  // Every such group starts with these controls, whatever it calls them.
  enum Direction
  {
    UP,
    DOWN,
    LEFT,
    RIGHT,
    FIRST_OTHER_CONTROL,
  };

  Vec2d OverridePosition(const InputOverrideFunction& function, Vec2d position) const;

private:
  // Where a position points, counter-clockwise from the right, and the unit vector that way.
  struct Heading
  {
    double angle = 0;
    Vec2d ray;
  };

  double GetDefaultRangePercent(const Control& control) const override;
  double SnapToNotch(double angle) const;
  double CalibrationRadiusAlong(double angle, Vec2d ray) const;
  void PlaceCorners();

  // How far the host's input reaches, at evenly spread angles.
  std::vector<double> m_calibration;
  // The samples as points, each at its own angle.
  std::vector<Vec2d> m_corners;
  SettingValue<double> m_deadzone;
  // Where the host's input rests.
  Vec2d m_center;
  // That of the last position reshaped, which an input at rest asks for again at every update.
  mutable Common::KeptResult<Vec2d, Heading> m_heading;
};
}  // namespace ControllerEmu
