// A real Wii Remote that no emulated slot has taken, as a host input device: its buttons, motion,
// camera, MotionPlus and attached Nunchuk or Classic Controller become inputs that any emulated
// controller can bind, and its rumble an output. It sets the remote up one request at a time.

#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "Common/Math/Quaternion.h"
#include "Common/Math/Vector.h"
#include "Core/HW/WiimoteCommon/WiimoteReport.h"
#include "Core/HW/WiimoteEmu/MotionPlus.h"
#include "Core/HW/WiimoteReal/WiimoteReal.h"
#include "InputCommon/ControllerInterface/Device.h"

namespace WiimoteCommon
{
// Declared only: IRState takes it by reference, so this header can do without the full definition,
// but code that calls its members cannot.
class DataReportManipulator;
}

namespace ciface::WiimoteController
{
// Takes the remote; a remote that cannot be attached is dropped.
void HandleWiimoteConnected(std::unique_ptr<WiimoteReal::Wiimote> remote);
// Gives remotes back to the pool: `count` of them, or all.
void ReleaseDevices(std::optional<u32> count = std::nullopt);

// Owns its remote and has no mutex. Replies come some time after the requests, so callbacks wait
// in m_report_handlers, while the nested state structs hold what is known of the remote so far; an
// empty optional in them stands for "not known yet".
class Device final : public Core::Device
{
public:
  using Clock = std::chrono::steady_clock;
  using Report = std::vector<u8>;

  explicit Device(std::unique_ptr<WiimoteReal::Wiimote> remote);
  ~Device() override;

  std::string GetName() const override { return "Wii Remote"; }
  std::string GetSource() const override { return "Bluetooth"; }
  Core::RefreshStatus UpdateInput() override;
  s32 GetSortPriority() const override { return -4; }

  // A raw input report, header first.
  void ProcessInputReport(Report report);

  // Both arrays default to zero, which makes the span one_g - zero_g zero too, so a scale can be
  // worked out only after real values are in.
  struct AccelCalibration
  {
    std::array<u16, 3> zero_g{};
    std::array<u16, 3> one_g{};
  };
  struct StickCalibration
  {
    std::array<u8, 2> min{};
    std::array<u8, 2> center{};
    std::array<u8, 2> max{};
  };
  struct NunchukState
  {
    struct Calibration
    {
      AccelCalibration accel;
      StickCalibration stick;
    };
    // The array type fixes the block at 16 bytes. Whether its checksum held is for the caller to
    // find out, since the result comes in as a flag.
    void SetCalibrationData(const std::array<u8, 16>& block, bool bad_checksum);
    // Gets no length, so the caller must know beforehand that enough bytes are there.
    void ProcessData(const u8* data);

    Vec2f stick;
    Vec3f accel;
    u8 buttons = 0;
    std::optional<Calibration> calibration;
  };
  struct ClassicState
  {
    // The defaults differ: a trigger spans the whole byte range, 0 to 255, while a stick's min,
    // center and max all start at zero and give no span until filled in.
    struct Calibration
    {
      StickCalibration left_stick;
      StickCalibration right_stick;
      u8 left_trigger_zero = 0;
      u8 left_trigger_max = 255;
      u8 right_trigger_zero = 0;
      u8 right_trigger_max = 255;
    };
    void SetCalibrationData(const std::array<u8, 16>& block, bool bad_checksum);
    void ProcessData(const u8* data);

    Vec2f left_stick;
    Vec2f right_stick;
    float left_trigger = 0;
    float right_trigger = 0;
    u16 buttons = 0;
    std::optional<Calibration> calibration;
  };
  struct IRState
  {
    bool IsFullyConfigured() const;
    void ProcessData(const WiimoteCommon::DataReportManipulator& fields);

    int current_sensitivity = -1;
    bool enabled = false;
    bool mode_set = false;
    Vec2f center;
    float distance = 0;
    // True from the start, when center and distance hold only their defaults.
    bool hidden = true;
    std::array<Vec2f, 4> positions{};
    std::array<float, 4> sizes{};
  };
  struct MotionPlusState
  {
    void Reset();

    // Two empty optionals compare equal and an empty one differs from every number, which matters
    // when this is set against m_mplus_desired_mode.
    std::optional<u8> current_mode;
    // Three states: empty, false and true. A plain test of the optional asks only whether there is
    // a value, not what it is.
    std::optional<bool> passthrough_port;
    Vec3f gyro;
    std::optional<WiimoteEmu::MotionPlus::CalibrationData> calibration;
  };

  // The set-up state, for those who watch it.
  const IRState& GetIRState() const { return m_ir_state; }
  const NunchukState& GetNunchukState() const { return m_nunchuk_state; }
  const ClassicState& GetClassicState() const { return m_classic_state; }
  const MotionPlusState& GetMotionPlusState() const { return m_mplus_state; }
  bool HasAccelCalibration() const { return m_accel_calibration.has_value(); }
  u8 GetReportingMode() const { return m_reporting_mode; }

private:
  enum class ExtensionType
  {
    Nunchuk,
    Classic,
    Unsupported,
  };

  using AckCallback = std::function<void(WiimoteCommon::ErrorCode)>;
  using ReadCallback = std::function<void(std::optional<Report>)>;
  // Lets a callback say that a report was not the one it is waiting for.
  enum class HandlerResult
  {
    Handled,
    NotHandled,
  };
  using RawCallback = std::function<HandlerResult(const Report&)>;
  // The callbacks share one expiry, so that waiting for a reply that fails to come can end.
  struct ReportHandler
  {
    Clock::time_point expiry;
    std::vector<RawCallback> callbacks;
  };

  void AddInputs();
  void RunTasks();
  void UpdateRumble();

  // Without an ack argument the std::function is empty, and calling an empty one throws, so it has
  // to be tested first.
  void QueueReport(WiimoteCommon::OutputReportID id, std::initializer_list<u8> payload,
                   AckCallback ack = nullptr);
  void QueueReport(WiimoteCommon::OutputReportID id, Report payload, AckCallback ack);
  ReportHandler& AddReportHandler();
  static RawCallback MakeAckHandler(WiimoteCommon::OutputReportID id, AckCallback callback);
  void WriteData(WiimoteCommon::AddressSpace space, u8 slave, u16 address, Report data,
                 AckCallback callback);
  void ReadData(WiimoteCommon::AddressSpace space, u8 slave, u16 address, u16 size,
                ReadCallback callback);
  // The progress of a read travels in the arguments, not in members, so each pending read keeps
  // its own.
  void AddReadDataReplyHandler(u16 address, u16 remaining, Report received, ReadCallback callback);
  void ProcessStatusReport(const std::array<u8, 6>& status);
  void ProcessNormalExtensionData(const u8* data, std::size_t size);
  void ProcessMotionPlusExtensionData(const u8* data, std::size_t size);
  void UpdateOrientation();

  int GetDesiredIRSensitivity() const;
  void ConfigureIRCamera();
  void SetIRSensitivity(int level);
  void ConfigureSpeaker();
  void ReadActiveExtensionID();
  void HandleExtensionID(u8 id_4, u8 id_5);
  void ResetExtensionState(bool forget_desired_mode);
  void TriggerMotionPlusModeChange();
  bool IsMotionPlusInDesiredMode() const;
  void ProbeMotionPlus();
  void HandleAccelCalibration(std::optional<Report> data);
  void HandleMotionPlusCalibration(std::optional<Report> data);
  void HandleExtensionCalibration(std::optional<Report> data);

  // Declared first and so destroyed last: the handlers and their callbacks are gone before the
  // remote is.
  std::unique_ptr<WiimoteReal::Wiimote> m_wiimote;
  u16 m_core_buttons = 0;
  Vec3f m_accel;
  std::optional<AccelCalibration> m_accel_calibration;
  Vec3f m_rotation_inputs;
  MotionPlusState m_mplus_state;
  NunchukState m_nunchuk_state;
  ClassicState m_classic_state;
  IRState m_ir_state;
  // A default time point is the clock's epoch, so until it is assigned this counts as already
  // past.
  Clock::time_point m_extension_settle_time;
  std::optional<u8> m_mplus_desired_mode;
  Clock::time_point m_status_outdated_time;
  float m_battery = 0;
  u8 m_leds = 0;
  bool m_speaker_configured = false;
  std::optional<bool> m_extension_port;
  ExtensionType m_extension_type = ExtensionType::Unsupported;
  // Tells an extension not yet identified from one found to be unsupported, as m_extension_type
  // starts at Unsupported and cannot show the difference.
  bool m_extension_identified = false;
  bool m_rumble = false;
  // The only atomic member, so the only one that may be written on one thread while another reads
  // it without a lock from outside.
  std::atomic<double> m_motor_state = 0;
  Clock::time_point m_last_rumble_change;
  u8 m_reporting_mode = 0;
  u8 m_attached_extension = 0;
  u8 m_attached_motion_plus = 0;
  // Adding a handler can move the whole vector, so a reference or iterator to an element must not
  // be kept across an insertion.
  std::vector<ReportHandler> m_report_handlers;
  // Starts at no rotation, onto which later turns can be multiplied; a zero quaternion would
  // swallow them.
  Quaternionf m_orientation = Quaternionf::Identity();
  Clock::time_point m_last_orientation_update;
};
}  // namespace ciface::WiimoteController
