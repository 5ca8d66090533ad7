// The gyroscope attachment. It sits between the remote's socket and a further extension: while
// inactive it answers at bus address 0x53 and lets the extension behind it answer at 0x52; once the
// guest activates it, it answers at 0x52 itself, with angular velocity, and in the pass-through
// modes with the extension's data on every other report.

#pragma once

#include <array>

#include "Common/Math/Vector.h"
#include "Core/HW/WiimoteEmu/DesiredState.h"
#include "Core/HW/WiimoteEmu/DeviceBus.h"
#include "Core/HW/WiimoteEmu/Extension/Extension.h"

namespace WiimoteEmu
{
class MotionPlus final : public Extension
{
public:
  enum class PassthroughMode : u8
  {
    Disabled = 4,
    Nunchuk = 5,
    Classic = 7,
  };

  enum class ActivationStatus
  {
    Inactive,
    Activating,
    Deactivating,
    Active,
  };

  // The fast block's zero, scale and range followed by the slow block's: 13 bytes each.
  using CalibrationData = std::array<u8, 26>;
  // The fast block then the slow block, 16 bytes each.
  using CalibrationRecord = std::array<u8, 32>;

  static constexpr MotionPlusData NEUTRAL_DATA{};

  MotionPlus();

  bool ReadDetectPin() const override;
  void Reset() override;
  void DoState(PointerWrap& p) override;
  void ComputeDesiredState(DesiredExtensionState*) override {}
  // The per-update step of the activation and the handshake; the payload is not used.
  void ApplyDesiredState(const DesiredExtensionState&) override;
  int Read(u8 bus_address, u8 offset, int count, u8* out) override;
  int Write(u8 bus_address, u8 offset, int count, const u8* in) override;

  // Before a data report copies the extension field.
  void PrepareData(const MotionPlusData& data);
  AttachmentPort& GetPassthroughPort() { return m_passthrough_port; }
  ActivationStatus GetActivationStatus() const;

  // In radians a second.
  static MotionPlusData EncodeAngularVelocity(const Vec3f& angular_velocity);
  // Of a real attachment; an axis whose scale equals its zero reads 0.
  static Vec3f ConvertToAngularVelocity(const MotionPlusData& data,
                                        const CalibrationData& calibration);
  // Turns pass-through data of a real attachment back into the extension's own layout.
  static void ApplyPassthroughBits(PassthroughMode mode, u8* data);
  static void UpdateCalibrationChecksum(CalibrationRecord& record);
  // Gyroscope data from the data format in registers 0-5.
  static MotionPlusData DecodeData(const u8* data);

  const std::array<u8, 256>& GetRegisters() const { return m_registers; }

private:
  static constexpr u8 ACTIVE_IDENTIFIER = 0xA4;
  static constexpr u8 INACTIVE_IDENTIFIER = 0xA6;
  static constexpr u8 ACTIVATION_DELAY = 4;
  static constexpr u8 HANDSHAKE_DELAY = 100;
  static constexpr u8 SHORT_HANDSHAKE_DELAY = 6;

  void HandleModeWrite();
  void Activate();
  void Deactivate();
  int ReadRegisters(u8 offset, int count, u8* out) const;
  int WriteRegisters(u8 offset, int count, const u8* in);
  void WriteAnswer(bool second);
  void ProbePassthroughExtension();

  std::array<u8, 256> m_registers{};
  u8 m_progress_timer = 0;
  DeviceBus m_passthrough_bus;
  AttachmentPort m_passthrough_port{m_passthrough_bus};
};
}  // namespace WiimoteEmu
