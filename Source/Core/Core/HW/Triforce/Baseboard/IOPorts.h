// The cabinet's switches, analog channels, coin slots and lamps as the game sees them. The ports
// know no game: handlers that the baseboard registers for the running one fill in the host's input
// on every request, and hear of every change of the outputs.

#pragma once

#include <array>
#include <memory>
#include <span>
#include <vector>

#include "Common/CommonTypes.h"

class PointerWrap;
class IOPorts;

class IOPortsHandler
{
public:
  virtual ~IOPortsHandler() = default;

  virtual void UpdateInputs() {}
  virtual void DoState(PointerWrap&) {}
  // Bits that went from 0 to 1, and from 1 to 0.
  virtual void HandleGenericOutputs(std::span<const u8, 4> /*set*/,
                                    std::span<const u8, 4> /*cleared*/)
  {
  }

protected:
  friend class IOPorts;
  IOPorts& GetPorts() const { return *m_ports; }

private:
  IOPorts* m_ports = nullptr;
};

class IOPorts
{
public:
  static constexpr u32 PLAYER_COUNT = 2;
  static constexpr u32 ANALOG_CHANNELS = 8;
  static constexpr u32 COIN_SLOTS = 2;
  static constexpr u16 ANALOG_CENTER = 0x8000;
  // Set by the I/O board's reset, cleared when it is given its address.
  static constexpr u16 STATUS_UNADDRESSED = 0x0100;

  void AddHandler(std::unique_ptr<IOPortsHandler> handler);

  // Back to neutral, then the handlers in their order.
  void UpdateInputs();
  void DoState(PointerWrap& p);

  std::span<u8, 2> GetSwitchInputs(u32 player_index);
  u8& GetSystemSwitches() { return m_system_switches; }
  u16 GetStatusSwitches() const { return m_status_switches; }
  void SetStatusSwitches(u16 value) { m_status_switches = value; }
  u16& GetAnalogInput(u32 channel) { return m_analog[channel]; }
  u8& GetCoinInserted(u32 slot) { return m_coin_inserted[slot]; }
  const std::array<u8, 4>& GetGenericOutputs() const { return m_outputs; }

  void SetGenericOutputs(std::span<const u8> bytes);
  void ResetGenericOutputs();

private:
  void NotifyOutputs(const std::array<u8, 4>& set, const std::array<u8, 4>& cleared);

  std::vector<std::unique_ptr<IOPortsHandler>> m_handlers;
  u16 m_status_switches = 0xFFFF;
  u8 m_system_switches = 0;
  std::array<std::array<u8, 2>, PLAYER_COUNT> m_players{};
  std::array<u16, ANALOG_CHANNELS> m_analog{};
  std::array<u8, 4> m_outputs{};
  std::array<u8, COIN_SLOTS> m_coin_inserted{};
};

// The pad's 8-bit values as the cabinet's 16-bit channels.
constexpr u16 ScaleAnalog(u8 value)
{
  return u16(value << 8 | (value & 1 ? 0xFF : 0x00));
}

constexpr u16 ScaleAnalogInverted(u8 value)
{
  return ScaleAnalog(u8(255 - value));
}
