/*
 * Emulates a Wii Remote: it maps the user's controls, motion settings and attachments to the state
 * a remote would report, and sends that state to the guest. Each step has two halves. PrepareInput
 * advances the motion simulations under the state lock and fills a DesiredState; Update then takes
 * such a state, moves the attachments towards it and sends a report. Reset and DoState rebuild the
 * links between extension port, MotionPlus and extension, which must agree with m_active_extension
 * and m_is_motion_plus_attached.
 */
#include "Core/HW/WiimoteEmu/Wiimote.h"

#include <cmath>
#include <cstring>
#include <numbers>

#include <fmt/format.h>

#include "Common/Assert.h"
#include "Common/Config/Config.h"
#include "Common/FileUtil.h"
#include "Common/Logging/Log.h"
#include "Common/PointerWrap.h"
#include "Common/UserPaths.h"
#include "Core/Config/WiiSettings.h"
#include "Core/Core.h"
#include "Core/HW/Controllers/Wiimote.h"
#include "Core/HW/WiimoteEmu/Extension/Instruments.h"
#include "Core/HW/WiimoteEmu/Extension/Nunchuk.h"
#include "Core/HW/WiimoteEmu/Extension/Tablets.h"
#include "InputCommon/ControlState.h"
#include "InputCommon/ControllerEmu/Groups/Attachments.h"
#include "InputCommon/ControllerEmu/Groups/Buttons.h"
#include "InputCommon/ControllerEmu/Groups/Gestures.h"
#include "InputCommon/ControllerEmu/Groups/Pointing.h"
#include "InputCommon/ControllerEmu/Groups/Sensors.h"

using namespace ControllerEmu;
using enum Translatability;
using WiimoteCommon::StatusBlock;

namespace WiimoteEmu
{
namespace
{
// The masks are matched by position with the inputs that the constructor adds to m_buttons, so
// both orders must change together.
constexpr u16 BUTTON_MASKS[] = {BUTTON_A,     BUTTON_B,    BUTTON_ONE, BUTTON_TWO,
                                BUTTON_MINUS, BUTTON_PLUS, BUTTON_HOME};
constexpr u16 DPAD_MASKS[] = {BUTTON_UP, BUTTON_DOWN, BUTTON_LEFT, BUTTON_RIGHT};
// Held sideways, the d-pad turns with the remote.
constexpr u16 DPAD_SIDEWAYS_MASKS[] = {BUTTON_RIGHT, BUTTON_LEFT, BUTTON_UP, BUTTON_DOWN};

// Indices into the active states of m_hotkeys; the constructor has to add the hotkey inputs in
// this order.
enum Hotkey
{
  SIDEWAYS_TOGGLE,
  UPRIGHT_TOGGLE,
  SIDEWAYS_HOLD,
  UPRIGHT_HOLD,
};

// The single-precision radian constants of 42 and 31.5 degrees, in degrees.
constexpr double DEFAULT_FOV_X = 42.00000116875648;
constexpr double DEFAULT_FOV_Y = 31.499999169020068;
constexpr u8 BATTERY_UNDER_DETERMINISM = 105;
constexpr u8 BATTERY_LOW = 0x20;

// The number is not checked against the list here, so callers must pass a valid one.
Extension* FindAttachment(const Attachments& attachments, u8 number)
{
  return static_cast<Extension*>(attachments.GetAttachmentList()[number].get());
}

float DegreesToRadians(double degrees)
{
  return float(degrees) / 360 * 6.2831855f;
}
}  // namespace

// The order of the AddGroup calls matters, because GetWiimoteGroup finds a group by its position
// in the list.
Wiimote::Wiimote(unsigned int index)
    : m_speaker(u8(index)), m_index(u8(index)), m_bt_device_index(u8(index))
{
  m_buttons = &AddGroup<Buttons>("Buttons");
  m_buttons->AddInputs(DoNotTranslate, {"A", "B", "1", "2", "-", "+"});
  m_buttons->AddInput(DoNotTranslate, "HOME", "Home");
  m_dpad = &AddGroup<Buttons>("D-Pad");
  m_dpad->AddInputs(Translate, {"Up", "Down", "Left", "Right"});
  m_ir = &AddGroup<Cursor>("IR", "Point");
  m_shake = &AddGroup<Shake>("Shake", 1);
  m_tilt = &AddGroup<Tilt>("Tilt");
  m_swing = &AddGroup<Swing>("Swing");
  m_imu_ir = &AddGroup<IMUCursor>("IMUIR", "Point");
  constexpr std::string_view FOV_DESCRIPTION =
      "Camera field of view (affects sensitivity of pointing).";
  m_imu_ir->AddSetting(
      m_fov_x_setting,
      {.ini_name = "Horizontal FOV", .ui_suffix = "°", .ui_description = FOV_DESCRIPTION},
      DEFAULT_FOV_X, 0.01, 180);
  m_imu_ir->AddSetting(
      m_fov_y_setting,
      {.ini_name = "Vertical FOV", .ui_suffix = "°", .ui_description = FOV_DESCRIPTION},
      DEFAULT_FOV_Y, 0.01, 180);
  m_ir_passthrough = &AddGroup<IRPassthrough>("IRPassthrough", "Point (Passthrough)");
  m_imu_accelerometer = &AddGroup<IMUAccelerometer>("IMUAccelerometer", "Accelerometer");
  m_imu_gyroscope = &AddGroup<IMUGyroscope>("IMUGyroscope", "Gyroscope");
  m_hotkeys = &AddGroup<ToggleButtons>("Hotkeys");
  m_hotkeys->AddInput("Sideways Toggle", true);
  m_hotkeys->AddInput("Upright Toggle", true);
  m_hotkeys->AddInput("Sideways Hold", false);
  m_hotkeys->AddInput("Upright Hold", false);

  // An attachment's position in this list is its extension number: 0 must stay None, which stands
  // for an empty port, and 1 the Nunchuk, which LoadDefaults fetches by index.
  m_attachments = &AddGroup<Attachments>("Extension");
  m_attachments->AddAttachment(std::make_unique<None>());
  m_attachments->AddAttachment(std::make_unique<Nunchuk>());
  m_attachments->AddAttachment(std::make_unique<Classic>());
  m_attachments->AddAttachment(std::make_unique<Guitar>());
  m_attachments->AddAttachment(std::make_unique<Drums>());
  m_attachments->AddAttachment(std::make_unique<Turntable>());
  m_attachments->AddAttachment(std::make_unique<UDrawTablet>());
  m_attachments->AddAttachment(std::make_unique<Drawsome>());
  m_attachments->AddAttachment(std::make_unique<TaTaCon>());
  m_attachments->AddAttachment(std::make_unique<Shinkansen>());
  m_attachments->AddSetting(m_motion_plus_setting, {.ini_name = "Attach MotionPlus"}, true);

  m_rumble = &AddGroup<ControlGroup>("Rumble");
  m_rumble->AddOutput(Translate, "Motor");

  m_options = &AddGroup<ControlGroup>("Options");
  // The speaker owns this value and divides it by 100 on playback, so -100 to 100 percent becomes
  // a pan of -1 to 1.
  m_options->AddSetting(m_speaker.GetPanSetting(), {.ini_name = "Speaker Pan", .ui_suffix = "%"}, 0,
                        -100, 100);
  m_options->AddSetting(m_battery_setting, {.ini_name = "Battery", .ui_suffix = "%"}, 95, 0, 100);
  m_options->AddSetting(m_upright_setting,
                        {.ini_name = "Upright Wiimote", .ui_name = "Upright Wii Remote"}, false);
  m_options->AddSetting(m_sideways_setting,
                        {.ini_name = "Sideways Wiimote", .ui_name = "Sideways Wii Remote"}, false);

  // Reset stops the rumble motor and reads the attachment settings, so it can run only once the
  // groups above exist.
  Reset();
  // The callback captures this, so the destructor has to remove it before the object goes away.
  m_config_changed_callback_id = AddConfigListener([this] { RefreshSpeakerSetting(); });
  m_has_config_listener = true;
  // The listener reports later changes only; this call picks up the current value.
  RefreshSpeakerSetting();
}

Wiimote::~Wiimote()
{
  if (m_has_config_listener)
    RemoveConfigListener(m_config_changed_callback_id);
}

// The name also forms the EEPROM file name, so changing it would cut users off from their saved
// images. Index 0 gives "Wiimote1".
std::string Wiimote::GetName() const
{
  if (m_index == ::Wiimote::BALANCE_BOARD)
    return "BalanceBoard";
  return fmt::format("Wiimote{}", m_index + 1);
}

InputConfig* Wiimote::GetConfig() const
{
  return ::Wiimote::GetConfig();
}

void Wiimote::LoadDefaults(const ControllerInterface& host)
{
  EmulatedController::LoadDefaults(host);
  const auto lock = GetStateLock();
  m_buttons->SetControlExpressions({"`Click 0`", "`Click 1`", "`1`", "`2`", "Q", "E", "RETURN"});
  m_shake->SetControlExpressions({"`Click 2`", "`Click 2`", "`Click 2`"});
  m_ir->SetControlExpressions({"`Cursor Y-`", "`Cursor Y+`", "`Cursor X-`", "`Cursor X+`"});
  m_dpad->SetControlExpressions({"UP", "DOWN", "LEFT", "RIGHT"});
  m_imu_accelerometer->SetControlExpressions({"`Accel Up`", "`Accel Down`", "`Accel Left`",
                                              "`Accel Right`", "`Accel Forward`",
                                              "`Accel Backward`"});
  m_imu_gyroscope->SetControlExpressions({"`Gyro Pitch Up`", "`Gyro Pitch Down`",
                                          "`Gyro Roll Left`", "`Gyro Roll Right`",
                                          "`Gyro Yaw Left`", "`Gyro Yaw Right`"});
  // Each object has three consecutive controls, X, Y and size, so the second object uses controls
  // 3, 4 and 5.
  for (std::size_t object = 0; object < IRPassthrough::OBJECT_COUNT; ++object)
  {
    m_ir_passthrough->SetControlExpression(3 * object, fmt::format("`IR Object {} X`", object + 1));
    m_ir_passthrough->SetControlExpression(3 * object + 1,
                                           fmt::format("`IR Object {} Y`", object + 1));
    m_ir_passthrough->SetControlExpression(3 * object + 2,
                                           fmt::format("`IR Object {} Size`", object + 1));
  }
  m_attachments->SetSelectedAttachment(u32(ExtensionNumber::Nunchuk));
  static_cast<Extension&>(*m_attachments->GetAttachmentList()[1]).LoadDefaults();
}

// Returns null, after an assertion, for a value outside the enum's range.
ControlGroup* Wiimote::GetWiimoteGroup(WiimoteGroup group) const
{
  const int index = int(group);
  if (index < 0 || index >= WIIMOTE_GROUP_COUNT)
  {
    ASSERT(false);
    return nullptr;
  }
  return GetGroups()[std::size_t(index)].get();
}

// Returns null if either index is out of range, without an assertion.
ControlGroup* Wiimote::GetExtensionGroup(std::size_t extension, std::size_t group) const
{
  const auto& list = m_attachments->GetAttachmentList();
  if (extension >= list.size() || group >= list[extension]->GetGroups().size())
    return nullptr;
  return list[extension]->GetGroups()[group].get();
}

void Wiimote::RefreshSpeakerSetting()
{
  m_speaker.SetEnabled(GetSetting(Config::Core::WiimoteEnableSpeaker));
}

void Wiimote::SetRumble(bool on)
{
  const auto lock = GetStateLock();
  m_rumble->GetControls().front().reference->State(on ? 1.0 : 0.0);
}

// Takes no lock itself; GetPressedButtons and PrepareInput hold the state lock around it. The
// d-pad masks depend on the hotkey states, so m_hotkeys has to be updated first for the sideways
// hotkeys to count.
u16 Wiimote::ReadButtons() const
{
  u16 buttons = 0;
  m_buttons->GetState(buttons, BUTTON_MASKS, m_input_override);
  m_dpad->GetState(buttons, SidewaysActive() ? DPAD_SIDEWAYS_MASKS : DPAD_MASKS, m_input_override);
  return buttons;
}

u16 Wiimote::GetPressedButtons()
{
  const auto lock = GetStateLock();
  return ReadButtons();
}

// Each source flips the result, so two active ones cancel out: with the setting on and the toggle
// active, the remote counts as not sideways, and pressing the hold hotkey as well makes it
// sideways again.
bool Wiimote::SidewaysActive() const
{
  const std::vector<bool>& hotkeys = m_hotkeys->GetActiveStates();
  return m_sideways_setting.GetValue() ^ hotkeys[SIDEWAYS_TOGGLE] ^ hotkeys[SIDEWAYS_HOLD];
}

bool Wiimote::UprightActive() const
{
  const std::vector<bool>& hotkeys = m_hotkeys->GetActiveStates();
  return m_upright_setting.GetValue() ^ hotkeys[UPRIGHT_TOGGLE] ^ hotkeys[UPRIGHT_HOLD];
}

// The right-hand factor applies first: the upright turn about X, then the sideways turn about Z.
// Swapping them would change the result when both are active.
Quaternionf Wiimote::CurrentOrientation() const
{
  constexpr float QUARTER_TURN = std::numbers::pi_v<float> / 2;
  return Quaternionf::RotateZ(SidewaysActive() ? -QUARTER_TURN : 0) *
         Quaternionf::RotateX(UprightActive() ? QUARTER_TURN : 0);
}

// Held as it is meant to be, the remote's own axes are the world's.
Vec3f Wiimote::ToOrientation(const Vec3f& vector) const
{
  if (!SidewaysActive() && !UprightActive())
    return vector;
  return CurrentOrientation().Rotate(vector);
}

// The angles are negated because the result turns world directions into the remote's frame,
// opposite to the remote's own movement. Call it after the simulations have advanced, or it uses
// the previous step's angles.
const Matrix3x3& Wiimote::BodyRotation()
{
  return m_body_rotation.Of(
      {-m_tilt_state.angle, -m_point_state.angular.angle, -m_swing_state.angular.angle});
}

// The factors apply from right to left: swing and point offsets move the world first, then it is
// rotated, and the shake offset comes last, so it acts along the remote's already rotated axes.
Matrix4x4 Wiimote::RemoteTransform(const CameraPose& pose, const Matrix3x3& extra_rotation)
{
  return Matrix4x4::Translate(-pose.shake_position) *
         Matrix4x4::FromMatrix3x3(extra_rotation * pose.body_rotation) *
         Matrix4x4::Translate(-pose.swing_position - pose.point_position);
}

// Adds the attitude derived from the motion sensors, with its recentered pitch, on top of the
// simulated body rotation.
Matrix4x4 Wiimote::TotalTransform(const CameraPose& pose)
{
  const Quaternionf attitude =
      pose.attitude.rotation * Quaternionf::RotateX(pose.attitude.recentered_pitch);
  return RemoteTransform(pose, Matrix3x3::FromQuaternion(attitude));
}

// Holds the state lock for the whole step, so that buttons, motion and extension data all come
// from the same settings.
void Wiimote::PrepareInput(DesiredState* target_state,
                           WiimoteCommon::SensorBarState sensor_bar_state)
{
  const auto lock = GetStateLock();
  BuildDesiredState(target_state, sensor_bar_state);
}

// A direction, so of the remote's transformation only the rotation applies.
Vec3f Wiimote::ReadAcceleration(const Matrix3x3& body_rotation)
{
  // Without accelerometer input the remote is taken to be at rest, where it measures gravity along
  // positive Z.
  const Vec3f measured = m_imu_accelerometer->GetState().value_or(Vec3f{0, 0, GRAVITY});
  const Vec3f moved = body_rotation.Transform(measured + m_swing_state.linear.acceleration);
  // Shake is added after the orientation is applied, so it keeps to the remote's own axes even
  // when held sideways or upright.
  Vec3f accel = ToOrientation(moved) + m_shake_state.acceleration;
  // The override sees the finished value of each axis and has the last word; an axis for which it
  // returns nothing keeps the computed value.
  if (m_input_override)
  {
    const std::string_view group = m_imu_accelerometer->GetName();
    accel.x = float(m_input_override(group, "X", accel.x).value_or(accel.x));
    accel.y = float(m_input_override(group, "Y", accel.y).value_or(accel.y));
    accel.z = float(m_input_override(group, "Z", accel.z).value_or(accel.z));
  }
  return accel;
}

// Sums the measured rate and the rates of the simulated tilt, swing and pointing. They are added
// before ToOrientation so that all of them turn with a sideways or upright remote.
Vec3f Wiimote::ReadAngularVelocity()
{
  const Vec3f measured = m_imu_gyroscope->GetState(false).value_or(Vec3f{});
  Vec3f rate = ToOrientation(measured + m_tilt_state.angular_velocity +
                             m_swing_state.angular.angular_velocity +
                             m_point_state.angular.angular_velocity);
  if (m_input_override)
  {
    const std::string_view group = m_imu_gyroscope->GetName();
    rate.x = float(m_input_override(group, "X", rate.x).value_or(rate.x));
    rate.y = float(m_input_override(group, "Y", rate.y).value_or(rate.y));
    rate.z = float(m_input_override(group, "Z", rate.z).value_or(rate.z));
  }
  return rate;
}

CameraPoints Wiimote::PassthroughPoints() const
{
  CameraPoints points{};
  for (std::size_t object = 0; object < IRPassthrough::OBJECT_COUNT; ++object)
  {
    // Written as a negated comparison so that a NaN size is skipped too. A skipped object keeps
    // its default entry, and the others keep their own slots.
    const double size = m_ir_passthrough->GetObjectSize(object);
    if (!(size > 0))
      continue;
    // Positions from 0 to 1 scale to 0..1023 and 0..767 and sizes to 0..15, with the clamp
    // catching inputs outside that range. An X of 0.5 gives 511.5, rounded to 512, and a size of
    // 0.5 gives 7.5, rounded to 8.
    points[object] = {
        u16(std::clamp(std::lround(m_ir_passthrough->GetObjectPositionX(object) * 1023), 0L,
                       1023L)),
        u16(std::clamp(std::lround(m_ir_passthrough->GetObjectPositionY(object) * 767), 0L, 767L)),
        u8(std::clamp(std::lround(size * 15), 0L, 15L))};
  }
  return points;
}

CameraPoints Wiimote::ReadCameraPoints(bool sensor_bar_on, const Matrix3x3& body_rotation)
{
  // Bound passthrough input replaces the simulated camera view entirely, and does so even while
  // the sensor bar is off.
  if (m_ir_passthrough->IsEnabled() && m_ir_passthrough->HasBoundInput())
    return PassthroughPoints();
  if (!sensor_bar_on)
    return {};
  const CameraPose pose{.body_rotation = body_rotation,
                        .attitude = m_imu_cursor_state,
                        .shake_position = m_shake_state.position,
                        .swing_position = m_swing_state.linear.position,
                        .point_position = m_point_state.linear.position,
                        .field_of_view_x = DegreesToRadians(m_fov_x_setting.GetValue()),
                        .field_of_view_y = DegreesToRadians(m_fov_y_setting.GetValue())};
  // The projection takes its inputs from the pose it is given, not from the members, so anything
  // new that moves the points must be added to CameraPose.
  return m_camera_points.Of(pose, [this](const CameraPose& seen) {
    return IRCamera::ProjectPoints(TotalTransform(seen),
                                   m_camera_lens.Of(seen.field_of_view_x, seen.field_of_view_y));
  });
}

void Wiimote::BuildDesiredState(DesiredState* state, WiimoteCommon::SensorBarState sensor_bar_state)
{
  // Hotkeys come first because the sideways and upright checks below read their states, and the
  // simulations must advance before the body rotation and the sensor values are derived from them.
  m_hotkeys->UpdateState();
  SimulateSwing(m_swing_state, *m_swing, UPDATE_STEP);
  SimulateTilt(m_tilt_state, *m_tilt, UPDATE_STEP);
  SimulatePoint(m_point_state, *m_ir, m_input_override, UPDATE_STEP);
  SimulateShake(m_shake_state, *m_shake, UPDATE_STEP);
  SimulatePointerAttitude(m_imu_cursor_state, *m_imu_ir, *m_imu_accelerometer, *m_imu_gyroscope,
                          UPDATE_STEP);

  state->buttons = ReadButtons();
  const Matrix3x3& body_rotation = BodyRotation();
  const AccelCounts counts =
      ToAccelCounts(ReadAcceleration(body_rotation), ACCEL_ZERO_G, ACCEL_ONE_G);
  state->acceleration = {counts.x, counts.y, counts.z};
  state->camera_points =
      ReadCameraPoints(sensor_bar_state == WiimoteCommon::SensorBarState::Enabled, body_rotation);

  // motion_plus is written only when has_motion_plus is set, so it must not be read otherwise.
  state->has_motion_plus = m_motion_plus_setting.GetValue();
  if (state->has_motion_plus)
    state->motion_plus = MotionPlus::EncodeAngularVelocity(ReadAngularVelocity());

  // This uses the attachment the user has selected, which may differ from the active one for some
  // steps until SwapAttachments has caught up.
  const auto& list = m_attachments->GetAttachmentList();
  static_cast<Extension&>(*list[m_attachments->GetSelectedAttachment()])
      .ComputeDesiredState(&state->extension);
}

// Sends at most one kind of report per call, in order of priority: a status report after a change
// at the extension port, then the reply to a pending read, then the input report. Attachments are
// swapped first so that a change is noticed in the same call.
void Wiimote::Update(const DesiredState& target_state)
{
  m_status.SetButtons(target_state.buttons & BUTTONS_ALL);
  SwapAttachments(target_state.extension.tag, target_state.has_motion_plus);

  const auto& list = m_attachments->GetAttachmentList();
  static_cast<Extension&>(*list[m_active_extension]).ApplyDesiredState(target_state.extension);
  if (m_is_motion_plus_attached)
    m_motion_plus.ApplyDesiredState(target_state.extension);

  // The status flag still holds what the guest was last told, while the port holds the present
  // state. SendStatusReport brings the flag up to date, so one change leads to one report here.
  if (m_status.flags.Extension() != m_extension_port.IsConnected())
  {
    m_reporting_mode = 0;
    SendStatusReport();
    return;
  }
  if (ContinueRead())
    return;
  SendInputReport(target_state);
}

void Wiimote::SendStatusReport()
{
  m_status.flags.SetExtension(m_extension_port.IsConnected());
  const float battery = float(m_battery_setting.GetValue());
  // The percentage is scaled to the byte the remote reports: 95 gives (0.95 + 0.013) / 2.46 * 255,
  // rounded to 100. A setting of 29 gives 31 and counts as low, while 30 gives 32 and does not.
  m_status.battery = u8(std::lroundf((battery / 100 + 0.013f) / 2.46f * 255));
  // The user's setting could differ between runs or machines, so a fixed value replaces it; 105 is
  // also what a setting of 100 gives.
  if (Core::WantsDeterminism())
    m_status.battery = BATTERY_UNDER_DETERMINISM;
  m_status.flags.SetBatteryLow(m_status.battery < BATTERY_LOW);

  // The report is the ID byte followed directly by the raw status block.
  std::array<u8, 1 + sizeof(StatusBlock)> report;
  report[0] = u8(WiimoteCommon::InputReportID::Status);
  std::memcpy(report.data() + 1, &m_status, sizeof(StatusBlock));
  SendToLink(report.data(), u32(report.size()));
}

void Wiimote::SendToLink(const void* report, u32 size)
{
  InterruptDataInputCallback(WiimoteCommon::HID_TYPE_DATA_INPUT, static_cast<const u8*>(report),
                             size);
}

// Plugs the extension into MotionPlus's passthrough port if that is attached, else straight into
// the remote. m_is_motion_plus_attached must therefore be settled before the call.
void Wiimote::AttachExtension(u8 number)
{
  m_active_extension = number;
  Extension* extension = FindAttachment(*m_attachments, number);
  if (m_is_motion_plus_attached)
    m_motion_plus.GetPassthroughPort().Attach(extension);
  else
    m_extension_port.Attach(extension);
  extension->Reset();
}

// Moves one stage towards the wanted attachments per call, so that the guest sees an unplugged
// port between two devices. Going from a Nunchuk to MotionPlus with a Classic takes two calls: the
// first removes the Nunchuk, the second attaches MotionPlus and then the Classic behind it.
void Wiimote::SwapAttachments(u8 wanted_extension, bool wanted_motion_plus)
{
  if (m_index == ::Wiimote::BALANCE_BOARD)
    return;
  Extension* const none = FindAttachment(*m_attachments, 0);

  if (m_is_motion_plus_attached && !wanted_motion_plus)
  {
    LOG_INFO(IOS_WIIMOTE, "Detaching Motion Plus (Wiimote {} in slot {})", m_index,
             m_bt_device_index);
    // The extension sat behind MotionPlus and goes with it. Returning here leaves the port empty
    // for this call; the next one can attach the extension directly.
    m_extension_port.Attach(none);
    m_active_extension = 0;
    m_is_motion_plus_attached = false;
    m_motion_plus.GetPassthroughPort().Attach(none);
    return;
  }
  if (!m_is_motion_plus_attached && wanted_motion_plus)
  {
    if (m_active_extension != 0)
    {
      // The extension occupies the port MotionPlus needs, so this call only removes it, and
      // MotionPlus follows on the next.
      wanted_extension = 0;
    }
    else
    {
      LOG_INFO(IOS_WIIMOTE, "Attaching Motion Plus (Wiimote {} in slot {})", m_index,
               m_bt_device_index);
      m_is_motion_plus_attached = true;
      m_extension_port.Attach(&m_motion_plus);
      m_motion_plus.Reset();
    }
  }
  // A number beyond the list is ignored, which keeps AttachExtension from indexing past its end.
  if (wanted_extension > MAX_EXTENSION_NUMBER || m_active_extension == wanted_extension)
    return;
  if (m_active_extension != 0)
  {
    LOG_INFO(IOS_WIIMOTE, "Detaching Extension (Wiimote {} in slot {})", m_index,
             m_bt_device_index);
    // One extension is never replaced by another directly: None goes in first, and a later call
    // attaches the new one.
    wanted_extension = 0;
  }
  else
  {
    LOG_INFO(IOS_WIIMOTE, "Switching to Extension {} (Wiimote {} in slot {})", wanted_extension,
             m_index, m_bt_device_index);
  }
  AttachExtension(wanted_extension);
}

// Returns an empty path if there is no session root; SaveEEPROM then writes nothing and LoadEEPROM
// builds a default image.
std::string Wiimote::GetEEPROMPath() const
{
  const std::string root = File::GetUserPath(UserPathIndex::SessionWiiRootDir);
  return root.empty() ? std::string() : root + GetName() + ".bin";
}

void Wiimote::SaveEEPROM()
{
  if (!m_eeprom_dirty)
    return;
  // An image set up for a deterministic run is not the user's, and is never saved.
  m_eeprom_dirty = false;
  if (Core::WantsDeterminism())
    return;
  const std::string path = GetEEPROMPath();
  if (path.empty())
    return;
  LOG_INFO(IOS_WIIMOTE, "Wrote EEPROM for {}", GetName());
  SaveEEPROMFile(path, m_eeprom);
}

// Replaces m_eeprom, so unsaved changes have to be written first, as Reset does. A deterministic
// run ignores the user's file, whose contents could differ between machines.
void Wiimote::LoadEEPROM()
{
  const std::string path = GetEEPROMPath();
  const std::string root = File::GetUserPath(UserPathIndex::SessionWiiRootDir);
  const std::string mii_path = root.empty() ? std::string() : root + "mii.bin";
  if (!Core::WantsDeterminism() && !path.empty() && File::Exists(path))
    m_eeprom = LoadEEPROMFile(path, mii_path);
  else
    m_eeprom = MakeDefaultEEPROM(mii_path);
}

// Brings the remote to its power-on state; the constructor relies on it for the first setup of the
// EEPROM, the bus and the ports.
void Wiimote::Reset()
{
  SetRumble(false);
  m_reporting_mode = u8(WiimoteCommon::InputReportID::ReportCore);
  m_reporting_continuous = false;
  m_speaker_mute = false;

  // Saving has to come before loading, which overwrites the image in memory.
  SaveEEPROM();
  LoadEEPROM();
  m_read_request = {};

  // Clearing first keeps a repeated reset from registering the same devices twice.
  m_bus.Clear();
  m_bus.AddDevice(&m_speaker);
  m_bus.AddDevice(&m_camera);

  // Both ports are emptied and the matching members cleared together, so SwapAttachments starts
  // from a consistent state with nothing attached.
  Extension* const none = FindAttachment(*m_attachments, 0);
  m_active_extension = 0;
  m_is_motion_plus_attached = false;
  m_extension_port.Attach(none);
  m_motion_plus.GetPassthroughPort().Attach(none);
  // Local settings must not shape a deterministic start. It begins with empty ports, and Update
  // attaches whatever the target state asks for.
  if (!Core::WantsDeterminism())
  {
    SwapAttachments(u8(m_attachments->GetSelectedAttachment()), m_motion_plus_setting.GetValue());
  }

  m_speaker.Reset();
  m_camera.Reset();
  // Cleared after the attachments are set up, so the extension flag no longer matches an occupied
  // port and the next Update announces the device with a status report.
  m_status = {};
  m_swing_state = {};
  m_tilt_state = {};
  m_point_state = {};
  m_shake_state = {};
  m_imu_cursor_state = {};
}

// The order of the fields is the savestate layout, so saving and loading must go through the same
// sequence. The attachment members are restored before the devices because they decide which
// device states follow.
void Wiimote::DoState(PointerWrap& p)
{
  p.Do(m_reporting_mode);
  p.Do(m_reporting_continuous);
  p.Do(m_speaker_mute);
  p.Do(m_status);
  p.Do(m_eeprom);
  p.Do(m_read_request);
  m_speaker.DoState(p);
  m_camera.DoState(p);
  // Whether the camera is on follows from the restored status flags, so it is set again from them.
  if (p.IsReading())
    m_camera.SetEnabled(m_status.flags.IR());
  p.Do(m_is_motion_plus_attached);
  p.Do(m_active_extension);
  // Values from a savestate are checked before the extension number is used as an index. On
  // failure both members get harmless values and the rest is not read.
  if (p.IsReading() &&
      (m_active_extension > MAX_EXTENSION_NUMBER ||
       (m_reporting_mode != 0 && !WiimoteCommon::IsValidDataReportMode(m_reporting_mode))))
  {
    m_active_extension = 0;
    m_reporting_mode = 0;
    p.FailLoad();
    return;
  }

  Extension* const extension = FindAttachment(*m_attachments, m_active_extension);
  // The ports hold pointers, which a savestate cannot carry, so the links are rebuilt from the two
  // restored members.
  m_extension_port.Attach(m_is_motion_plus_attached ? &m_motion_plus : extension);
  if (m_is_motion_plus_attached)
  {
    m_motion_plus.GetPassthroughPort().Attach(extension);
    m_motion_plus.DoState(p);
  }
  if (m_active_extension != 0)
    extension->DoState(p);

  // The pointer attitude, m_imu_cursor_state, is not part of the savestate and keeps its present
  // value on loading.
  p.Do(m_swing_state, m_tilt_state, m_point_state, m_shake_state);
  p.DoMarker("Wiimote", 0x42);
}
}  // namespace WiimoteEmu
