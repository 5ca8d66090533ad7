/*
 * Reads the host's motion sensors and keeps the gyroscope's rest offset. A counted reading first
 * goes to UpdateCalibration, which averages readings for as long as IsStill finds the sensor at
 * rest, and adopts the mean as the offset once the calibration period is over. Movement restarts
 * the average but leaves the offset in use. The result is the reading less the offset, with small
 * components dropped.
 */
#include "InputCommon/ControllerEmu/Groups/Sensors.h"

#include "InputCommon/ControlState.h"

namespace ControllerEmu
{
namespace
{
namespace InputClock = ciface::InputClock;

// With fewer readings, a movement between two of them could go unseen.
constexpr double MIN_READINGS_PER_SECOND = 25;
// A mean over more than this would no longer follow the drift.
constexpr auto LONGEST_PERIOD = std::chrono::hours(1);

enum AccelerometerControl
{
  UP,
  DOWN,
  LEFT,
  RIGHT,
  FORWARD,
  BACKWARD,
};

enum GyroscopeControl
{
  PITCH_UP,
  PITCH_DOWN,
  ROLL_LEFT,
  ROLL_RIGHT,
  YAW_LEFT,
  YAW_RIGHT,
};

// Each axis is judged alone and keeps its full value above the limit: with 0.03, (0.02, 0.5,
// -0.01) becomes (0, 0.5, 0).
Vec3f WithoutComponentsUpTo(Vec3f vector, double limit)
{
  const auto filter = [limit](float value) { return std::abs(value) > limit ? value : 0.0f; };
  return {filter(vector.x), filter(vector.y), filter(vector.z)};
}
}  // namespace

IMUAccelerometer::IMUAccelerometer(std::string name, std::string ui_name)
    : ControlGroup(std::move(name), std::move(ui_name), GroupType::IMUAccelerometer)
{
  AddInputs(Translatability::Translate, {"Up", "Down", "Left", "Right", "Forward", "Backward"});
}

std::optional<Vec3f> IMUAccelerometer::GetState() const
{
  if (!HasBoundInput())
    return std::nullopt;
  return Vec3f{float(ReadAxis(LEFT, RIGHT)), float(ReadAxis(BACKWARD, FORWARD)),
               float(ReadAxis(UP, DOWN))};
}

IMUGyroscope::IMUGyroscope(std::string name, std::string ui_name)
    : ControlGroup(std::move(name), std::move(ui_name), GroupType::IMUGyroscope)
{
  AddInputs(Translatability::Translate,
            {"Pitch Up", "Pitch Down", "Roll Left", "Roll Right", "Yaw Left", "Yaw Right"});
  AddSetting(m_deadzone, {"Dead Zone", "°/s", "Angular velocity to ignore and remap."}, 2, 0, 180);
  AddSetting(m_calibration_period,
             {"Calibration Period", "s",
              "Time period of stable input to trigger calibration. (zero to disable)"},
             3, 0, 30);
}

std::optional<Vec3f> IMUGyroscope::GetState(bool update)
{
  if (!HasBoundInput())
  {
    if (update)
    {
      // Inputs bound later may belong to another sensor, so the old offset must not outlive the
      // binding.
      m_calibration = {};
      RestartCalibration();
    }
    return std::nullopt;
  }

  const Vec3f reading{float(ReadAxis(PITCH_DOWN, PITCH_UP)), float(ReadAxis(ROLL_LEFT, ROLL_RIGHT)),
                      float(ReadAxis(YAW_LEFT, YAW_RIGHT))};
  // Behind a closed gate every input reads 0, which says nothing about the sensor.
  if (update && ControlReference::GetInputGate())
    UpdateCalibration(reading);
  return WithoutComponentsUpTo(reading - m_calibration, GetDeadzone());
}

// Leaves m_calibration in use. Because the count is 0, the next counted reading becomes the new
// offset, unless UpdateCalibration itself made the call and counts its reading at once.
void IMUGyroscope::RestartCalibration()
{
  m_sample_count = 0;
  m_running_mean = {};
  m_period_start = InputClock::Now();
}

double IMUGyroscope::GetDeadzone() const
{
  return ciface::DegreesToRadians(m_deadzone.GetValue());
}

bool IMUGyroscope::IsStill(Vec3f reading, InputClock::Duration elapsed) const
{
  // Two seconds need at least 50 readings. The reference is the mean and not the previous reading,
  // so that a slow turn can add up to a movement.
  return m_sample_count >= MIN_READINGS_PER_SECOND * InputClock::ToSeconds(elapsed) &&
         WithoutComponentsUpTo(reading - m_running_mean, GetDeadzone()) == Vec3f{};
}

void IMUGyroscope::UpdateCalibration(Vec3f reading)
{
  const InputClock::TimePoint now = InputClock::Now();
  const double period = m_calibration_period.GetValue();
  if (period == 0)
  {
    m_calibration = {};
    RestartCalibration();
    return;
  }

  // The very first reading is a better guess than none.
  if (m_sample_count == 0)
    m_calibration = reading;
  else if (!IsStill(reading, now - m_period_start))
    RestartCalibration();

  ++m_sample_count;
  // Updates the mean without storing samples: 0.02 followed by 0.04 gives 0.02 + 0.02 / 2 = 0.03.
  m_running_mean += (reading - m_running_mean) / float(m_sample_count);

  const InputClock::Duration elapsed = now - m_period_start;
  if (InputClock::ToSeconds(elapsed) < period)
    return;
  // The period stays open, so each further reading at rest refines the offset.
  m_calibration = m_running_mean;

  if (elapsed >= LONGEST_PERIOD)
  {
    RestartCalibration();
    // The old mean goes on as one sample. With a count of 0, the next reading alone would become
    // the offset.
    m_sample_count = 1;
    m_running_mean = m_calibration;
  }
}
}  // namespace ControllerEmu
