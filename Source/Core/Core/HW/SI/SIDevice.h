// A device in a controller port. The guest reaches it in three ways: a request and its reply go
// through the transfer buffer, a poll fetches two words, and a direct command sends one.

#pragma once

#include <array>
#include <memory>

#include "Common/CommonTypes.h"
#include "Common/Register.h"
#include "Core/HW/SI/SIDeviceType.h"

class PointerWrap;

namespace Core
{
class System;
}

namespace SerialInterface
{
using TransferBuffer = std::array<u8, 128>;

// What RunBuffer gives in place of a reply's length.
constexpr int REPLY_NOT_READY = 0;
constexpr int NO_REPLY = -1;

// The first byte of a request.
enum class Request : u8
{
  Identify = 0x00,
  HandheldRead = 0x14,
  HandheldWrite = 0x15,
  SetGameID = 0x1D,
  ReadController = 0x40,
  GetOrigin = 0x41,
  Recalibrate = 0x42,
  ReadKeyboard = 0x54,
  Reset = 0xFF,
};

constexpr bool AsksForID(Request request)
{
  return request == Request::Identify || request == Request::Reset;
}

struct DirectCommand : Register32
{
  enum class Kind : u8
  {
    None = 0x00,
    Force = 0x30,
    Controller = 0x40,
    Keyboard = 0x54,
  };

  constexpr Kind GetKind() const { return Kind(Bits<16, 8>()); }
  constexpr u8 Mode() const { return Bits<8, 8>(); }
  constexpr bool StartsMotor() const { return Bits<0, 8>() == 1; }
  constexpr u32 ForceType() const { return Bits<9, 7>(); }
  constexpr u32 ForceStrength() const { return Bits<0, 9>(); }
};

enum class PollResult
{
  Error,
  NewData,
  NoResponse,
};

class ISIDevice
{
public:
  ISIDevice(Core::System& system, SIDeviceType type, int channel)
      : m_system(system), m_channel(channel), m_type(type)
  {
  }
  virtual ~ISIDevice() = default;
  ISIDevice(const ISIDevice&) = delete;
  ISIDevice& operator=(const ISIDevice&) = delete;

  // Overwrites the request with the reply, and returns the reply's length.
  virtual int RunBuffer(TransferBuffer&, int /*request_length*/) { return REPLY_NOT_READY; }
  // The ticks after which a reply that was not ready is asked for again.
  virtual int TransferInterval() { return 0; }
  virtual PollResult GetData(u32& high, u32& low) = 0;
  virtual void SendCommand(DirectCommand command, bool polled) = 0;
  virtual void DoState(PointerWrap&) {}
  virtual void OnEvent(u64 /*userdata*/, s64 /*cycles_late*/) {}

  SIDeviceType GetDeviceType() const { return m_type; }
  int GetChannel() const { return m_channel; }

protected:
  // Replies with what a poll would fetch.
  int WritePollWords(TransferBuffer& buffer);

  Core::System& m_system;

private:
  int m_channel;
  SIDeviceType m_type;
};

// An empty port.
class CSIDevice_Null final : public ISIDevice
{
public:
  using ISIDevice::ISIDevice;

  int RunBuffer(TransferBuffer&, int) override { return NO_REPLY; }
  PollResult GetData(u32&, u32&) override { return PollResult::NoResponse; }
  void SendCommand(DirectCommand, bool) override {}
};

// A type that names no device gives an empty port, which still reports that type.
std::unique_ptr<ISIDevice> CreateSIDevice(Core::System& system, SIDeviceType type, int channel);
bool IsGCControllerDevice(SIDeviceType type);

// The word whose bytes these are, from the highest down.
constexpr u32 PackBytes(u8 first, u8 second, u8 third, u8 fourth)
{
  return u32(first) << 24 | second << 16 | third << 8 | fourth;
}

// Replies with the upper three bytes of the ID.
int WriteIDResponse(u32 id, TransferBuffer& buffer);
// How long the link cable takes to carry a request to a handheld and its reply back.
int GetGBATransferTime(u32 ticks_per_second, Request request);
}  // namespace SerialInterface
