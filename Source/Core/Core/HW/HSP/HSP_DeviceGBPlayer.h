// The Game Boy Player: the registers through which the console drives the handheld inside it.

#pragma once

#include <array>
#include <memory>

#include "Core/HW/HSP/HSP.h"

namespace HSP
{
// The handheld. This one is inert: it never runs, and reads as zeros.
class GBPlayerCore
{
public:
  virtual ~GBPlayerCore() = default;
  virtual void Reset() {}
  virtual void Stop() {}
  virtual bool IsRunning() const { return false; }
  virtual bool IsInAdvanceMode() const { return false; }
  virtual void SetInput(u32) {}
  virtual u8 ReadByte() { return 0; }
  virtual void WriteByte(u8) {}
  virtual u32 ReadWord() { return 0; }
  virtual void WriteWord(u32) {}
  virtual void DoState(PointerWrap&) {}
};

class GBPlayerDevice final : public HighSpeedPortDevice
{
public:
  explicit GBPlayerDevice(Core::System& system) : m_system(system) {}

  HSPDeviceType GetDeviceType() const override { return HSPDeviceType::GameBoyPlayer; }
  void Read(u32 address, Block destination) override;
  void Write(u32 address, ConstBlock source) override;
  void DoState(PointerWrap& p) override;

private:
  static constexpr size_t BUFFER_ENTRIES = 1024;

  u8 ReadStatus();
  void WriteStatus(u8 value);
  void UpdateInterruptLine();

  Core::System& m_system;
  std::array<u8, BLOCK_SIZE> m_test_registers{};
  u8 m_status = 0;
  u16 m_interrupts = 0;
  std::array<u16, BUFFER_ENTRIES> m_word_buffer{};
  std::array<u8, BUFFER_ENTRIES> m_byte_buffer{};
  std::unique_ptr<GBPlayerCore> m_core = std::make_unique<GBPlayerCore>();
};
}  // namespace HSP
