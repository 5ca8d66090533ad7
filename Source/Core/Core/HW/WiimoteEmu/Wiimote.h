// One emulated Wii Remote, or in slot 4 the balance board's controller. It is an emulated
// controller of the input framework and a Wii Remote source of the Bluetooth link: each update it
// reads the user's input into a desired state, applies it, and sends the input report that is due,
// and it answers every output report of the guest.

#pragma once

#include <array>
#include <memory>
#include <string>

#include "Common/Config/ConfigStore.h"
#include "Common/KeptResult.h"
#include "Core/HW/WiimoteCommon/DataReport.h"
#include "Core/HW/WiimoteCommon/WiimoteReport.h"
#include "Core/HW/WiimoteCommon/WiimoteSource.h"
#include "Core/HW/WiimoteEmu/Camera.h"
#include "Core/HW/WiimoteEmu/DesiredState.h"
#include "Core/HW/WiimoteEmu/DeviceBus.h"
#include "Core/HW/WiimoteEmu/Dynamics.h"
#include "Core/HW/WiimoteEmu/EEPROM.h"
#include "Core/HW/WiimoteEmu/MotionPlus.h"
#include "Core/HW/WiimoteEmu/Speaker.h"
#include "InputCommon/ControllerEmu/EmulatedController.h"

class PointerWrap;

namespace ControllerEmu
{
class Attachments;
class Buttons;
class Cursor;
class IMUAccelerometer;
class IMUCursor;
class IMUGyroscope;
class IRPassthrough;
class Shake;
class Swing;
class Tilt;
class ToggleButtons;
}  // namespace ControllerEmu

namespace WiimoteEmu
{
class Extension;

// The control groups in the order that they are made; the framework's input injection finds them
// by these indices.
enum class WiimoteGroup
{
  Buttons,
  DPad,
  IR,
  Shake,
  Tilt,
  Swing,
  IMUPoint,
  IRPassthrough,
  IMUAccelerometer,
  IMUGyroscope,
  Hotkeys,
  Attachments,
  Rumble,
  Options,
};
constexpr int WIIMOTE_GROUP_COUNT = 14;

// The outstanding part of a read request.
struct ReadRequest
{
  WiimoteCommon::AddressSpace space = WiimoteCommon::AddressSpace::EEPROM;
  u8 bus_address = 0;
  u16 address = 0;
  u16 bytes_remaining = 0;
};
static_assert(sizeof(ReadRequest) == 6);

class Wiimote final : public ControllerEmu::EmulatedController, public WiimoteCommon::WiimoteSource
{
public:
  explicit Wiimote(unsigned int index);
  ~Wiimote() override;

  std::string GetName() const override;
  InputConfig* GetConfig() const override;
  void LoadDefaults(const ControllerInterface& host) override;

  void StartEmulation() override { Reset(); }
  void StopEmulation() override { Reset(); }
  u8 GetDeviceIndex() const override { return m_bt_device_index; }
  void SetDeviceIndex(u8 index) override { m_bt_device_index = index; }
  void PrepareInput(DesiredState* target_state,
                    WiimoteCommon::SensorBarState sensor_bar_state) override;
  void Update(const DesiredState& target_state) override;
  void SendOutputReport(const u8* report, u32 size) override;
  u16 GetPressedButtons() override;

  void Reset();
  void DoState(PointerWrap& p);
  void RefreshSpeakerSetting();
  void SetRumble(bool on);

  ControllerEmu::ControlGroup* GetWiimoteGroup(WiimoteGroup group) const;
  ControllerEmu::ControlGroup* GetExtensionGroup(std::size_t extension, std::size_t group) const;

  const EEPROMImage& GetEEPROM() const { return m_eeprom; }
  const WiimoteCommon::StatusBlock& GetStatus() const { return m_status; }
  u8 GetReportMode() const { return m_reporting_mode; }
  u8 GetActiveExtension() const { return m_active_extension; }
  bool IsMotionPlusAttached() const { return m_is_motion_plus_attached; }
  Extension* GetAttachedExtension() const { return m_extension_port.GetAttachment(); }

private:
  std::string GetEEPROMPath() const;
  u16 ReadButtons() const;
  void BuildDesiredState(DesiredState* state, WiimoteCommon::SensorBarState sensor_bar_state);
  Vec3f ReadAcceleration(const Matrix3x3& body_rotation);
  Vec3f ReadAngularVelocity();
  CameraPoints ReadCameraPoints(bool sensor_bar_on, const Matrix3x3& body_rotation);
  CameraPoints PassthroughPoints() const;
  // The rotation of tilt, pointing and swing, of which the transformations are made.
  const Matrix3x3& BodyRotation();
  // All that the camera's view of the sensor bar depends on.
  struct CameraPose
  {
    Matrix3x3 body_rotation;
    PointerAttitude attitude;
    Vec3f shake_position;
    Vec3f swing_position;
    Vec3f point_position;
    float field_of_view_x;
    float field_of_view_y;
  };
  static Matrix4x4 RemoteTransform(const CameraPose& pose, const Matrix3x3& extra_rotation);
  static Matrix4x4 TotalTransform(const CameraPose& pose);
  bool SidewaysActive() const;
  bool UprightActive() const;
  Quaternionf CurrentOrientation() const;
  Vec3f ToOrientation(const Vec3f& vector) const;

  void SwapAttachments(u8 wanted_extension, bool wanted_motion_plus);
  void AttachExtension(u8 number);
  void SaveEEPROM();
  void LoadEEPROM();

  // Output reports.
  void InvokeHandler(void (Wiimote::*handler)(WiimoteCommon::OutputFlags), u8 id, const u8* payload,
                     u32 size);
  void HandleLED(WiimoteCommon::OutputFlags flags);
  void HandleIRLogicEnable(WiimoteCommon::OutputFlags flags);
  void HandleSpeakerEnable(WiimoteCommon::OutputFlags flags);
  void HandleSpeakerMute(WiimoteCommon::OutputFlags flags);
  void HandleIRLogicEnable2(WiimoteCommon::OutputFlags flags);
  void HandleRequestStatus(WiimoteCommon::OutputFlags flags);
  void HandleReportMode(const u8* payload);
  void HandleSpeakerData(const WiimoteCommon::SpeakerDataReport& report);
  void WriteData(const WiimoteCommon::WriteRequest& request);
  void ReadData(const WiimoteCommon::ReadRequestReport& request);
  bool ContinueRead();

  // Input reports.
  void SendAck(WiimoteCommon::OutputReportID id, WiimoteCommon::ErrorCode error);
  void SendStatusReport();
  void SendInputReport(const DesiredState& state);
  void SendToLink(const void* report, u32 size);

  ControllerEmu::Buttons* m_buttons;
  ControllerEmu::Buttons* m_dpad;
  ControllerEmu::Cursor* m_ir;
  ControllerEmu::Shake* m_shake;
  ControllerEmu::Tilt* m_tilt;
  ControllerEmu::Swing* m_swing;
  ControllerEmu::IMUCursor* m_imu_ir;
  ControllerEmu::IRPassthrough* m_ir_passthrough;
  ControllerEmu::IMUAccelerometer* m_imu_accelerometer;
  ControllerEmu::IMUGyroscope* m_imu_gyroscope;
  ControllerEmu::ToggleButtons* m_hotkeys;
  ControllerEmu::Attachments* m_attachments;
  ControllerEmu::ControlGroup* m_rumble;
  ControllerEmu::ControlGroup* m_options;

  ControllerEmu::SettingValue<bool> m_sideways_setting;
  ControllerEmu::SettingValue<bool> m_upright_setting;
  ControllerEmu::SettingValue<double> m_battery_setting;
  ControllerEmu::SettingValue<bool> m_motion_plus_setting;
  ControllerEmu::SettingValue<double> m_fov_x_setting;
  ControllerEmu::SettingValue<double> m_fov_y_setting;

  SpeakerUnit m_speaker;
  MotionPlus m_motion_plus;
  IRCamera m_camera;
  DeviceBus m_bus;
  AttachmentPort m_extension_port{m_bus};

  const u8 m_index;
  u8 m_bt_device_index;

  u8 m_reporting_mode = 0;
  bool m_reporting_continuous = false;
  bool m_speaker_mute = false;
  WiimoteCommon::StatusBlock m_status{};
  u8 m_active_extension = 0;
  bool m_is_motion_plus_attached = false;
  bool m_eeprom_dirty = false;
  ReadRequest m_read_request{};
  EEPROMImage m_eeprom{};

  BodyMotion m_swing_state{};
  AngularMotion m_tilt_state{};
  BodyMotion m_point_state{};
  LinearMotion m_shake_state{};
  PointerAttitude m_imu_cursor_state{};
  EulerRotation<3> m_body_rotation;
  CameraLens m_camera_lens;
  // The bar's dots seen from the last pose: a remote at rest sees the same ones at every update.
  Common::KeptResult<CameraPose, CameraPoints> m_camera_points;

  ConfigListenerHandle m_config_changed_callback_id = 0;
  bool m_has_config_listener = false;
};
}  // namespace WiimoteEmu
