// Groups that take the readings of the host's motion sensors. Each has no state while none of its
// inputs is bound.

#pragma once

#include "Common/Math/Vector.h"
#include "InputCommon/ControllerEmu/ControlGroup.h"
#include "InputCommon/InputClock.h"

namespace ControllerEmu
{
class IMUAccelerometer final : public ControlGroup
{
public:
  IMUAccelerometer(std::string name, std::string ui_name);

  // To the left, backward and up.
  std::optional<Vec3f> GetState() const;
};

// Removes the sensor's drift: what it reads while it lies still is taken to be 0.
class IMUGyroscope final : public ControlGroup
{
public:
  IMUGyroscope(std::string name, std::string ui_name);

  // Pitch down, roll left and yaw left, in radians a second. Only with `update` does the reading
  // count towards the calibration.
  std::optional<Vec3f> GetState(bool update);
  void RestartCalibration();

private:
  double GetDeadzone() const;
  void UpdateCalibration(Vec3f reading);
  bool IsStill(Vec3f reading, ciface::InputClock::Duration elapsed) const;

  SettingValue<double> m_deadzone;
  SettingValue<double> m_calibration_period;
  Vec3f m_calibration;

  // Of the readings since the sensor came to rest.
  u64 m_sample_count = 0;
  Vec3f m_running_mean;
  ciface::InputClock::TimePoint m_period_start = ciface::InputClock::Now();
};
}  // namespace ControllerEmu
