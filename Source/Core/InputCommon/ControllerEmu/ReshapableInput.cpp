/*
 * Maps a stick's raw position onto a gate of another shape and size. Reshape measures the position
 * as a fraction of the input's own reach in that direction, applies notches, modifier and dead
 * zone, and multiplies the fraction by the gate's radius. The reach comes from calibration
 * samples, kept both as radii at even angles and as the matching corners of a polygon; without
 * samples it comes from the group's default. The configuration stores radii and center as
 * percentages.
 */
#include "InputCommon/ControllerEmu/ReshapableInput.h"

#include <fmt/format.h>

#include "Common/Math/MathUtil.h"
#include "Common/Text/Parse.h"
#include "Common/Text/StringUtil.h"
#include "InputCommon/ControlState.h"

namespace ControllerEmu
{
namespace
{
using ciface::FULL_TURN;

constexpr u32 DEFAULT_SAMPLE_COUNT = 32;
constexpr double NOTCH_SPACING = FULL_TURN / 8;
// Notches catch a stick only near the edge of its gate.
constexpr double NOTCH_DISTANCE = 0.9;

Vec2d Polar(double angle, double radius)
{
  return {std::cos(angle) * radius, std::sin(angle) * radius};
}

double Cross(Vec2d a, Vec2d b)
{
  return a.x * b.y - a.y * b.x;
}

// A part that is not a number becomes `fallback`.
std::vector<double> ReadPercentages(const IniDocument::Section& section, const std::string& key,
                                    double fallback)
{
  std::vector<double> values;
  if (const std::string* text = section.Find(key); text && !text->empty())
  {
    for (const std::string& part : SplitString(*text, ' '))
    {
      double percent;
      values.push_back(TryParseDouble(part, &percent) ? percent / 100 : fallback);
    }
  }
  return values;
}

std::string FormatPercentages(std::vector<double> values)
{
  for (double& value : values)
    value *= 100;
  // Two decimals of a percentage are kept: 0.70711 is stored as 70.71. No values give an empty
  // text, so an uncalibrated stick stores no key.
  return fmt::format("{:.2f}", fmt::join(values, " "));
}
}  // namespace

ReshapableInput::ReshapableInput(std::string name, std::string ui_name, GroupType type)
    : ControlGroup(std::move(name), std::move(ui_name), type)
{
  AddDeadzoneSetting(m_deadzone, 50);
}

void ReshapableInput::LoadConfig(const IniDocument::Section& section, const std::string& prefix)
{
  ControlGroup::LoadConfig(section, prefix);
  const std::string group = GetKeyPrefix(prefix);
  m_calibration = ReadPercentages(section, group + "Calibration", 1.0);
  PlaceCorners();
  const std::vector<double> center = ReadPercentages(section, group + "Center", 0.0);
  m_center = center.size() == 2 ? Vec2d{center[0], center[1]} : Vec2d{};
}

void ReshapableInput::SaveConfig(IniDocument::Section& section, const std::string& prefix) const
{
  ControlGroup::SaveConfig(section, prefix);
  const std::string group = GetKeyPrefix(prefix);
  StoreUnlessDefault(section, group + "Calibration", FormatPercentages(m_calibration));
  StoreUnlessDefault(section, group + "Center", FormatPercentages({m_center.x, m_center.y}),
                     FormatPercentages({0, 0}));
}

double ReshapableInput::GetDefaultRangePercent(const Control& control) const
{
  // In a group without a modifier the pointer is null and no control matches.
  return &control == GetModifierInput() ? 50 : 100;
}

Vec2d ReshapableInput::GetReshapableState(bool adjusted) const
{
  const Vec2d position{ReadAxis(RIGHT, LEFT), ReadAxis(UP, DOWN)};
  if (!adjusted)
    return position;
  const Control* modifier = GetModifierInput();
  return Reshape(position, modifier ? modifier->GetState() : 0.0, 1.0);
}

double ReshapableInput::GetDefaultInputRadiusAtAngle(double angle) const
{
  return GetGateRadiusAtAngle(angle);
}

double ReshapableInput::GetCalibrationRadiusAtAngle(double angle) const
{
  return CalibrationRadiusAlong(angle, Polar(angle, 1));
}

// The samples are the corners of a polygon; this is where the ray from the center at `angle`,
// whose direction is `ray`, leaves it.
double ReshapableInput::CalibrationRadiusAlong(double angle, Vec2d ray) const
{
  constexpr double TOLERANCE = 0.00001;
  if (m_calibration.empty())
    return GetDefaultInputRadiusAtAngle(angle);

  const std::size_t count = m_calibration.size();
  // The modulo wraps angles past a full turn: with 4 samples, 450 degrees gives 5, which is sample
  // 1.
  const std::size_t before = Common::SaturatingCast<u32>(angle / FULL_TURN * count) % count;
  const Vec2d start = m_corners[before];
  const Vec2d edge = m_corners[(before + 1) % count] - start;

  const double denominator = Cross(ray, edge);
  if (std::abs(denominator) < TOLERANCE)
    return m_calibration[before];
  // The place along the edge, 0 at its start and 1 at the next corner. With 4 samples of 1 and a
  // ray at 45 degrees, the edge runs from (1, 0) to (0, 1), the denominator is about 1.414,
  // along_edge is 0.5 and the returned radius is about 0.707.
  const double along_edge = Cross(start, ray) / denominator;
  if (along_edge < -TOLERANCE || along_edge > 1 + TOLERANCE)
    return m_calibration[before];
  return Cross(start, edge) / denominator;
}

void ReshapableInput::SetCalibrationFromGate(const StickGate& gate)
{
  m_calibration.resize(gate.GetIdealCalibrationSampleCount().value_or(DEFAULT_SAMPLE_COUNT));
  for (std::size_t i = 0; i < m_calibration.size(); ++i)
    m_calibration[i] = gate.GetRadiusAtAngle(i * FULL_TURN / m_calibration.size());
  PlaceCorners();
}

// Has to follow each change to m_calibration, because CalibrationRadiusAlong uses one index for
// both vectors.
void ReshapableInput::PlaceCorners()
{
  const std::size_t count = m_calibration.size();
  m_corners.resize(count);
  for (std::size_t i = 0; i < count; ++i)
    m_corners[i] = Polar(i * FULL_TURN / count, m_calibration[i]);
}

double ReshapableInput::SnapToNotch(double angle) const
{
  const double notch = std::round(angle / NOTCH_SPACING) * NOTCH_SPACING;
  // The notch size spans both sides. At a size of 12 degrees, 50 snaps to 45 because 5 is less
  // than 6; at size 0 nothing snaps.
  return std::abs(angle - notch) < GetVirtualNotchSize() / 2 ? notch : angle;
}

Vec2d ReshapableInput::Reshape(Vec2d position, double modifier, double clamp) const
{
  position -= m_center;
  const Heading& heading = m_heading.Of(position, [](Vec2d p) {
    // atan2 can be negative, and a negative angle would not lead to the right sample.
    const double angle = std::atan2(p.y, p.x) + FULL_TURN;
    return Heading{angle, Polar(angle, 1)};
  });
  double angle = heading.angle;

  // The direction is worked out once for both of its uses, unless the angle snaps to a notch.
  Vec2d ray = heading.ray;
  double reach = CalibrationRadiusAlong(angle, ray);
  // A direction calibrated to 0 would otherwise be divided by.
  if (reach == 0)
    reach = GetGateRadiusAtAngle(angle);
  double distance = position.Length() / reach;

  // Checked before the modifier is applied: with a modifier of 0.5, a stick at its edge would
  // otherwise count as 0.5 and miss its notch.
  if (distance >= NOTCH_DISTANCE)
  {
    if (const double notch = SnapToNotch(angle); notch != angle)
    {
      angle = notch;
      ray = Polar(angle, 1);
    }
  }
  // 0 means that there is no modifier or that it is not pressed; multiplying by it would pin the
  // stick to the center.
  if (modifier != 0)
    distance *= modifier;
  distance = ciface::ApplyDeadzone(distance, GetDeadzonePercentage());

  // With a reach of 0.8 and no dead zone, an input of 0.4 is half way out and lands half way to
  // the gate at this angle.
  const Vec2d reshaped = ray * (distance * GetGateRadiusAtAngle(angle));
  // Infinite inputs and gates of no size have no position.
  if (std::isnan(reshaped.x) || std::isnan(reshaped.y))
    return {};
  // Each axis is limited alone: with a clamp of 1, (1.2, 0.6) becomes (1, 0.6).
  return {std::clamp(reshaped.x, -clamp, clamp), std::clamp(reshaped.y, -clamp, clamp)};
}

Vec2d ReshapableInput::OverridePosition(const InputOverrideFunction& function, Vec2d position) const
{
  return {Override(function, "X", position.x), Override(function, "Y", position.y)};
}
}  // namespace ControllerEmu
