// What can be plugged into a Wii Remote's extension socket: an emulated controller of its own with
// a device on the remote's bus. Encrypting extensions share one register block.

#pragma once

#include <array>
#include <string>

#include "Core/HW/WiimoteEmu/DesiredState.h"
#include "Core/HW/WiimoteEmu/DeviceBus.h"
#include "Core/HW/WiimoteEmu/Extension/Encryption.h"
#include "InputCommon/ControllerEmu/EmulatedController.h"

class PointerWrap;

namespace WiimoteEmu
{
// The extension numbers, in the order of the remote's attachment list.
enum class ExtensionNumber : u8
{
  None,
  Nunchuk,
  Classic,
  Guitar,
  Drums,
  Turntable,
  UDraw,
  Drawsome,
  TaTaCon,
  Shinkansen,
};

class Extension : public ControllerEmu::ControlGroupContainer, public BusDevice
{
public:
  explicit Extension(std::string name) : Extension(name, name) {}
  Extension(std::string name, std::string display_name)
      : m_name(std::move(name)), m_display_name(std::move(display_name))
  {
  }

  std::string GetName() const override { return m_name; }
  std::string GetDisplayName() const override { return m_display_name; }

  virtual void LoadDefaults() {}
  virtual bool ReadDetectPin() const = 0;
  virtual void Reset() = 0;
  virtual void DoState(PointerWrap& p) = 0;
  // Reads the user's input. Runs under the controller-state lock.
  virtual void ComputeDesiredState(DesiredExtensionState* state) = 0;
  virtual void ApplyDesiredState(const DesiredExtensionState& state) = 0;

private:
  std::string m_name;
  std::string m_display_name;
};

// The empty socket.
class None final : public Extension
{
public:
  None() : Extension("None") {}

  bool ReadDetectPin() const override { return false; }
  void Reset() override {}
  void DoState(PointerWrap&) override {}
  void ComputeDesiredState(DesiredExtensionState* state) override;
  void ApplyDesiredState(const DesiredExtensionState&) override {}
  int Read(u8, u8, int, u8*) override { return 0; }
  int Write(u8, u8, int, const u8*) override { return 0; }
};

// The registers of an encrypting extension at bus address 0x52.
struct ExtensionRegisters
{
  static constexpr u8 ENCRYPTION_ON = 0xAA;

  std::array<u8, 0x20> controller_data;
  std::array<u8, 0x10> calibration;
  std::array<u8, 0x10> unused_2;
  std::array<u8, 0x10> key_data;
  std::array<u8, 0xA0> unused_3;
  u8 encryption;
  std::array<u8, 9> unused_4;
  std::array<u8, 6> identifier;
};
static_assert(sizeof(ExtensionRegisters) == 256);

class CipherExtension : public Extension
{
public:
  CipherExtension(std::string name, std::string display_name, const KeyGenerator& generator)
      : Extension(std::move(name), std::move(display_name)), m_generator(generator)
  {
  }

  bool ReadDetectPin() const override { return true; }
  // Clears the registers and the key; an extension's own reset then writes its identifier and
  // calibration.
  void Reset() override;
  void DoState(PointerWrap& p) override;
  int Read(u8 bus_address, u8 offset, int count, u8* out) override;
  int Write(u8 bus_address, u8 offset, int count, const u8* in) override;
  void UpdateEncryptionKey();

  const ExtensionRegisters& GetRegisters() const { return m_registers; }

protected:
  // Registers 0-5 take the payload when it is this extension's, and zeros otherwise.
  void ApplyPayload(const DesiredExtensionState& state, ExtensionNumber own);
  void SetIdentifier(const std::array<u8, 6>& identifier) { m_registers.identifier = identifier; }
  // The calibration of 14 bytes and its two checksum bytes.
  void SetCalibrationWithChecksum(const std::array<u8, 14>& calibration);

  ExtensionRegisters m_registers{};

private:
  const KeyGenerator& m_generator;
  ExtensionCipherKey m_key{};
  bool m_key_dirty = true;
};
}  // namespace WiimoteEmu
